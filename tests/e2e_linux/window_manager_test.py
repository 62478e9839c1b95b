"""From the first frame the screen shows, the Tolquen window is in its final place and shows the
painted page: with no window manager, under openbox, and under openbox with a compositing manager
(xcompmgr). A watcher (screen_watch.c) records every state of the screen from before the start until
the window has settled; each state must show nothing of the program yet, or the window's final box
with the page in it.

  scripts/xvfb.sh 1280x1024x24 python3 window_manager_test.py --shell EXE --watch WATCHER --port N
"""

import contextlib
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
import e2e_test  # noqa: E402
from deadline import TimedOut, seconds, wait_until  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e_test import INTERRUPT_LINES, STARTUP_TIMEOUT, geometry, visible_windows  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

ARGS = None
# The test terminal's background (terminal_server.py), and how much of the window's box it must fill
# in every state that shows the window: the start page's margin around its frame is the rest.
PAGE = "f4f1e8"
PAGE_SHARE = 0.9
# Decorations a window manager draws around the box: title bar and borders.
FRAME_MARGIN = 48
# Runs per desktop: a flash that comes one time in a few shows up.
RUNS = 3


# Each desktop as a context: nothing, openbox, openbox with xcompmgr.
DESKTOPS = {
    "no window manager": contextlib.nullcontext,
    "openbox": Desktop,
    "openbox and xcompmgr": lambda: Desktop(compositor=True),
}


class Watcher:
    """screen_watch, recording into a file of its own until stop()."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="tolquen-screen-")
        self.path = os.path.join(self.folder.name, "states")
        self.process = subprocess.Popen([ARGS.watch, PAGE, self.path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        if not select.select([self.process.stdout], [], [], seconds(30))[0]:
            self.process.kill()
            raise TimedOut(f"the screen watcher not ready within {seconds(30):g} s")
        ready = self.process.stdout.readline().split()
        if ready[:1] != ["ready"]:
            raise AssertionError(f"the screen watcher did not start: {ready}")
        self.width, self.height = int(ready[1]), int(ready[2])

    def stop(self):
        """The states recorded, as (milliseconds since the start, classes of the pixels)."""
        # Closing its input ends it.
        try:
            output, _ = self.process.communicate(timeout=seconds(30))
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise TimedOut(f"the screen watcher not ended within {seconds(30):g} s of its input's end") from None
        times = [float(line.split()[1]) for line in output.splitlines() if line.startswith("state ")]
        size = self.width * self.height
        with open(self.path, "rb") as states:
            maps = [states.read(size) for _ in times]
        self.folder.cleanup()
        return list(zip(times, maps))


def verdict(classes, width, box):
    """What one state shows: None for the untouched screen or the final box with the page in it, else
    a description of what is wrong."""
    changed = len(classes) - classes.count(0)
    if changed == 0:
        return None
    x, y, w, h = box["x"], box["y"], box["width"], box["height"]
    page = sum(classes[row * width + x:row * width + x + w].count(1) for row in range(y, y + h))
    margin_changed = 0
    top, bottom = max(y - FRAME_MARGIN, 0), y + h + FRAME_MARGIN
    left, right = max(x - FRAME_MARGIN, 0), x + w + FRAME_MARGIN
    for row in range(top, min(bottom, len(classes) // width)):
        line = classes[row * width + left:row * width + min(right, width)]
        margin_changed += len(line) - line.count(0)
    outside = changed - margin_changed
    share = page / (w * h)
    if outside > 0 or share < PAGE_SHARE:
        return f"{outside} pixels changed away from the window's place, the page fills {share:.0%} of its box"
    return None


def settled_window(program):
    """The Tolquen window once it is on the screen and has kept its place for half a second."""
    seen = {}

    def steady():
        windows = visible_windows("Tolquen")
        if not windows:
            return None
        try:
            place = geometry(windows[0])
        except (KeyError, ValueError):
            return None
        if seen.get("place") != place:
            seen.update(place=place, since=time.monotonic())
            return None
        return windows[0] if time.monotonic() - seen["since"] >= 0.5 else None

    return wait_until(steady, STARTUP_TIMEOUT, "the Tolquen window not shown and settled", step=0.05,
                      detail=program.detail)


class WindowManagerTest(e2e_test.E2E):
    def test_every_frame_shows_the_window_in_its_place_with_the_painted_page(self):
        for name, desktop in DESKTOPS.items():
            with self.subTest(desktop=name), desktop():
                for run in range(RUNS):
                    with self.subTest(run=run), TerminalServer(ARGS.port, terminal_delay=0.5):
                        self.watch_one_start()

    def watch_one_start(self):
        # Whatever the last run or the window manager left on the screen has come to rest.
        time.sleep(0.5)
        watcher = Watcher()
        try:
            program = self.start(ARGS.shell)
            window = settled_window(program)
            box = geometry(window)
        finally:
            states = watcher.stop()
        self.assertEqual((box["width"], box["height"]), (1024, 768))
        wrong = [(at, what) for at, classes in states if (what := verdict(classes, watcher.width, box))]
        self.assertEqual(wrong, [], f"{len(states)} states recorded, the window's box {box}")
        self.assertTrue(any(classes.count(1) for _, classes in states), "the page never seen")
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(), 0, f"the program's standard error: {program.error_output()!r}")
        self.assertEqual(program.error_output(), INTERRUPT_LINES)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell", "--watch")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
