"""A real desktop on the current X display: openbox as the window manager and, if asked, xcompmgr as
the compositor. Xvfb alone has no window manager, so nothing there gives a window the focus or
activates it the way a counter's desktop does; tests that depend on that run inside `Desktop()`.

    with Desktop(compositor=True):
        ...  # windows are now managed (and composited)

Each is ready once it owns its manager selection (WM_S<screen>, _NET_WM_CM_S<screen>): that is the
moment it has taken over the screen, not merely started. The selections are read through libX11
itself, so nothing beyond the X libraries is needed.
"""

import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
from deadline import TimedOut, seconds, wait_until  # noqa: E402

# How long each program may take to take over the screen, and to end once asked.
START_TIMEOUT = 20
STOP_TIMEOUT = 10


class _X:
    """The few libX11 calls that reading a selection's owner takes, on a connection of its own."""

    def __init__(self):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        self.lib = ctypes.CDLL(name)
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = self.lib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError(f"cannot open the X display {os.environ.get('DISPLAY')!r}")
        self.screen = self.lib.XDefaultScreen(self.display)

    def owner(self, selection):
        """The window that owns `selection` now, 0 for none."""
        atom = self.lib.XInternAtom(self.display, selection.encode(), 0)
        return self.lib.XGetSelectionOwner(self.display, atom)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None


class Desktop:
    """openbox (and xcompmgr with `compositor=True`) on $DISPLAY for the `with` block. Entering waits
    until each owns its selection; leaving ends them, the compositor first, and waits for both."""

    def __init__(self, compositor=False):
        self.compositor = compositor
        self.processes = []  # (name, Popen, log file), in start order
        self.x = None
        self.home = None

    def __enter__(self):
        try:
            self.x = _X()
            # A configuration folder of its own: no user's openbox settings, no autostart.
            self.home = tempfile.TemporaryDirectory(prefix="tolquen-desktop-")
            env = dict(os.environ, XDG_CONFIG_HOME=self.home.name, XDG_CONFIG_DIRS="/etc/xdg")
            self._start("openbox", ["openbox", "--sm-disable"], env, f"WM_S{self.x.screen}")
            if self.compositor:
                self._start("xcompmgr", ["xcompmgr"], env, f"_NET_WM_CM_S{self.x.screen}")
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self, name, command, env, selection):
        if self.x.owner(selection):
            raise RuntimeError(f"{selection} already has an owner: another {name} runs on this display")
        log = tempfile.TemporaryFile(mode="w+")
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.processes.append((name, process, log))

        def owned():
            if process.poll() is not None:
                raise RuntimeError(f"{name} ended with {process.returncode} before owning {selection}: "
                                   f"{self._log(log)}")
            return self.x.owner(selection)

        wait_until(owned, START_TIMEOUT, f"{name} owning the {selection} selection",
                   detail=lambda: f"{name} said: {self._log(log)}")

    @staticmethod
    def _log(log):
        log.flush()
        log.seek(0)
        return log.read().strip() or "nothing"

    def output(self, name):
        """What the program `name` printed so far."""
        return next((self._log(log) for n, _, log in self.processes if n == name), "")

    def __exit__(self, *exc):
        failures = []
        for name, process, log in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(seconds(STOP_TIMEOUT))
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                    failures.append(f"{name} did not end within {seconds(STOP_TIMEOUT):g} s of SIGTERM")
            log.close()
        self.processes = []
        if self.x:
            self.x.close()
            self.x = None
        if self.home:
            self.home.cleanup()
            self.home = None
        if failures and exc[0] is None:
            raise TimedOut("; ".join(failures))
        return False


if __name__ == "__main__":
    # A look by hand:  scripts/xvfb.sh 1280x1024x24 python3 desktop.py [--compositor] [command...]
    arguments = sys.argv[1:]
    composited = bool(arguments) and arguments[0] == "--compositor"
    if composited:
        arguments = arguments[1:]
    with Desktop(compositor=composited):
        print(f"desktop ready on {os.environ.get('DISPLAY')}", flush=True)
        if arguments:
            sys.exit(subprocess.call(arguments))
