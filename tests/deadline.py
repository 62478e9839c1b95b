"""Deadlines of the end-to-end harnesses' waits (tests/wine/harness.py, tests/e2e_linux/). A wait that
passes its deadline fails naming what it waited for, printed at once as a TIMEOUT line; waits on work
that reports progress count from the last progress rather than from the start, so a busy machine
slows them without failing them. TOLQUEN_DEADLINE_SCALE multiplies every deadline (a slow machine, or
a tiny one to see the failures).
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


def wait_until(ready, timeout, what=None, step=0.1, progress=None, total=None, detail=None):
    """Polls `ready()` until it gives a true value and returns that. `what` says what did not happen
    ("the Tolquen window not shown"): past the deadline the wait fails with it, and with what
    `detail()` then tells. With `progress` (a function whose value changes while the work advances)
    the deadline counts from its last change, and the failure names its last value; `total` bounds
    the whole wait all the same. Without `what` the wait returns the last value at the deadline, for
    a caller that expects nothing to come."""
    limit, total = seconds(timeout), total and seconds(total)
    start = last = time.monotonic()
    seen = progress() if progress else None
    while True:
        value = ready()
        now = time.monotonic()
        if value:
            return value
        if progress and (moved := progress()) != seen:
            seen, last = moved, now
        over_total = total and now - start >= total
        if over_total or now - last >= limit:
            if what is None:
                return value
            if over_total:
                failure = f"{what} within {total:g} s in all"
            elif progress:
                failure = f"{what}: no progress for {limit:g} s, the last: {seen}"
            else:
                failure = f"{what} within {limit:g} s"
            raise TimedOut(failure + (f"; {detail()}" if detail else ""))
        if step:
            time.sleep(step)
