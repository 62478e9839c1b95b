"""Deadlines of the end-to-end tests' waits. A wait that passes its deadline fails naming what it
waited for; waits on work that reports progress count from the last progress rather than from the
start, so a busy machine slows them without failing them. TOLQUEN_DEADLINE_SCALE multiplies every
deadline (a slow machine, or a tiny one to see the failures).
"""

import os
import sys
import time

SCALE = float(os.environ.get("TOLQUEN_DEADLINE_SCALE", "1"))


def seconds(value):
    """A deadline in seconds, scaled."""
    return value * SCALE


class TimedOut(AssertionError):
    """A wait that passed its deadline. Printed at once as well: a suite may still be ended from
    outside before it reports its failures."""

    def __init__(self, message):
        super().__init__(message)
        print(f"TIMEOUT {message}", file=sys.stderr, flush=True)


def wait_until(predicate, timeout, what=None, step=0.1, progress=None, detail=None):
    """Polls `predicate()` until it gives a true value and returns that. `what` says what did not
    happen ("the Tolquen window not shown"): past the deadline the wait fails with it, and with what
    `detail()` then tells. With `progress` (a function whose value changes while the work advances)
    the deadline counts from its last change, and the failure names its last value. Without `what`
    the wait returns the last value at the deadline, for a caller that expects nothing to come."""
    limit = seconds(timeout)
    last = time.monotonic()
    seen = progress() if progress else None
    while True:
        value = predicate()
        now = time.monotonic()
        if value:
            return value
        if progress and (moved := progress()) != seen:
            seen, last = moved, now
        if now - last >= limit:
            if what is None:
                return value
            failure = f"{what} within {limit:g} s"
            if progress:
                failure = f"{what}: no progress for {limit:g} s, the last: {seen}"
            raise TimedOut(failure + (f"; {detail()}" if detail else ""))
        if step:
            time.sleep(step)
