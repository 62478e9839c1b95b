"""End-to-end tests of the Linux program: the real executables on an X display (Xvfb), with the
remote terminal played by a recording server on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 e2e_test.py --shell EXE --bridge EXE --load EXE --port N

Every wait fails naming what it waited for (deadline.py); TOLQUEN_DEADLINE_SCALE stretches them.
"""

import argparse
import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
import sanitizers  # noqa: E402
from deadline import TimedOut, seconds, wait_until  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

TOKEN = "TolquenShell"
INTERRUPT_LINES = "\nCtrl+C detected. Shutting down...\n"
# The web process's end as the log tells it: the process failure, and the terminal's page coming back.
WEB_PROCESS_KILLED_LINES = ("ERR | WebVie2wProcess failed with kind 1\n"
                            "ERR | Terminal page ended (crashed); starting it again\n")
STARTUP_TIMEOUT = 120
ARGS = None


def run(command):
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=seconds(30))
    except subprocess.TimeoutExpired:
        raise TimedOut(f"{' '.join(command[:2])} still running after {seconds(30):g} s") from None
    return result.stdout if result.returncode == 0 else ""


def visible_windows(name):
    """Ids of the windows whose title is exactly `name` that can be seen: viewable and on the screen.
    (The program maps its window outside the screen while the page loads.)"""
    ids = run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]).split()
    width, height = screen_size()

    def on_screen(window):
        try:
            place = geometry(window)
        except (KeyError, ValueError):
            return False  # gone meanwhile
        inside_x = place["x"] < width and place["x"] + place["width"] > 0
        inside_y = place["y"] < height and place["y"] + place["height"] > 0
        return inside_x and inside_y

    return [window for window in ids if on_screen(window)]


def viewable_top_level_windows():
    ids = []
    for line in run(["xwininfo", "-root", "-children"]).splitlines():
        line = line.strip()
        if line.startswith("0x"):
            window = line.split()[0]
            if "IsViewable" in run(["xwininfo", "-id", window]):
                ids.append(window)
    return sorted(ids)


def geometry(window):
    info = {}
    for line in run(["xwininfo", "-id", window]).splitlines():
        key, _, value = line.strip().partition(":")
        info[key] = value.strip()
    return {
        "x": int(info["Absolute upper-left X"]),
        "y": int(info["Absolute upper-left Y"]),
        "width": int(info["Width"]),
        "height": int(info["Height"]),
    }


SCREEN = []


def screen_size():
    """The root window's size, read once: the display's size never changes during a run."""
    def read():
        values = dict(line.strip().split(":", 1) for line in run(["xwininfo", "-root"]).splitlines() if ":" in line)
        return "Width" in values and "Height" in values and (int(values["Width"]), int(values["Height"]))

    if not SCREEN:
        SCREEN.append(wait_until(read, 30, "the X display's size not readable"))
    return SCREEN[0]


STAT_AFTER_NAME = {"parent": 1, "session": 3}


def processes(field, value):
    """(pid, name) of the processes whose parent or session (`field`) is `value`, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        # "pid (name) state ppid pgrp session ...": the name may hold spaces and parentheses.
        name = text[text.index("(") + 1 : text.rindex(")")]
        if int(text[text.rindex(")") + 2 :].split()[STAT_AFTER_NAME[field]]) == value:
            found.append((int(entry), name))
    return found


def children(parent):
    return processes("parent", parent)


def session(leader):
    """Every process of the session that `leader` started, WebKit's processes included."""
    return processes("session", leader)


def stop_signals_held(pid):
    """Whether the program's first thread holds SIGINT and SIGTERM blocked."""
    try:
        with open(f"/proc/{pid}/status") as status:
            blocked = next(int(line.split()[1], 16) for line in status if line.startswith("SigBlk:"))
    except (OSError, StopIteration):
        return False
    wanted = (1 << (signal.SIGINT - 1)) | (1 << (signal.SIGTERM - 1))
    return blocked & wanted == wanted


def close_window(window):
    """Asks the window to close the way a window manager's close button does: WM_DELETE_WINDOW."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [
            ("type", ctypes.c_int),
            ("serial", ctypes.c_ulong),
            ("send_event", ctypes.c_int),
            ("display", ctypes.c_void_p),
            ("window", ctypes.c_ulong),
            ("message_type", ctypes.c_ulong),
            ("format", ctypes.c_int),
            ("data", ctypes.c_long * 5),
            ("pad", ctypes.c_long * 24),
        ]

    display = x11.XOpenDisplay(None)
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.send_event = 1
    event.display = display
    event.window = int(window, 0)
    event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.format = 32
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, event.window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


class Program:
    """One run of an executable, its standard error kept in a file."""

    def __init__(self, executable, data_home, reports=None):
        """`reports`: the folder for the sanitizers' reports (sanitized builds only)."""
        self.executable = os.path.abspath(executable)
        self.stderr = tempfile.TemporaryFile(mode="w+")
        self.final_error_output = ""
        env = dict(os.environ, XDG_DATA_HOME=data_home)
        if reports is not None:
            env = sanitizers.environment(env, reports)
        # A process group of its own, so signals can go to the whole group as a terminal's Ctrl+C does.
        self.process = subprocess.Popen(
            [self.executable], stdout=subprocess.DEVNULL, stderr=self.stderr, env=env, start_new_session=True
        )

    def window(self, timeout=STARTUP_TIMEOUT, what="the Tolquen window not shown"):
        return wait_until(lambda: visible_windows("Tolquen"), timeout, what, detail=self.detail)[0]

    def signal(self, number):
        """Signals the program's whole process group, WebKit's processes included."""
        os.killpg(self.process.pid, number)

    def wait(self, timeout=30):
        """The exit status; fails naming the program when it has not ended within `timeout`."""
        try:
            status = self.process.wait(timeout=seconds(timeout))
            if -status in (signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS, signal.SIGTRAP):
                # Ended by a signal of its own making (an abort): what it said first goes with the
                # test's failure, whatever the test asserts next.
                print(f"{os.path.basename(self.executable)} ended by signal {-status}; {self.detail()}",
                      file=sys.stderr, flush=True)
            return status
        except subprocess.TimeoutExpired:
            name = os.path.basename(self.executable)
            raise TimedOut(f"{name} did not end within {seconds(timeout):g} s; {self.detail()}") from None

    def detail(self):
        """For failures: the end of what the program wrote to standard error."""
        return f"its standard error ends: {self.error_output()[-2000:]!r}"

    def error_output(self):
        """The program's standard error, less WebKit's own reports of a bug of its own: its web process
        shares the stream, and when the program ends with a load still in flight it may report that
        load's internal failure ("ERROR: WebKit encountered an internal error. This is a WebKit bug."
        and the place in WebKit's source), on a busy machine more often."""
        self.stderr.seek(0)
        return re.sub(r"ERROR: WebKit encountered an internal error\. This is a WebKit bug\.\n"
                      r"Source/WebKit/[^\n]*\n", "", self.stderr.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.stderr.closed:
            self.final_error_output = self.error_output()
            self.stderr.close()


class E2E(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.TemporaryDirectory(prefix="tolquen-e2e-")
        self.reports = tempfile.TemporaryDirectory(prefix="tolquen-e2e-reports-")
        self.programs = []
        self.ended_with_work_in_flight = False

    def tearDown(self):
        for program in self.programs:
            program.stop()
        self.data.cleanup()
        self.addCleanup(self.reports.cleanup)
        if sanitizers.enabled():
            # WebKit's processes end after the program; their reports come last.
            wait_until(lambda: not any(session(p.process.pid) for p in self.programs), 30,
                       "WebKit's processes (and their sanitizer reports) not ended after the program")
            findings = sanitizers.check(
                self.reports.name,
                count_leaks=not self.ended_with_work_in_flight,
                standard_errors=[p.final_error_output for p in self.programs],
            )
            self.assertEqual(findings, "", "sanitizer reports")

    def start(self, executable):
        program = Program(executable, self.data.name, self.reports.name)
        self.programs.append(program)
        return program

    def assert_orderly_end(self, program, number):
        program.signal(number)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.error_output(), INTERRUPT_LINES)


class ShellTest(E2E):
    def test_terminal_window_and_interrupt(self):
        # The terminal answers late, so the window's showing can be seen to wait for the frame's load.
        with TerminalServer(ARGS.port, terminal_delay=2.0) as recorder:
            program = self.start(ARGS.shell)
            terminal = recorder.wait_request("/animal/taquilla", STARTUP_TIMEOUT, program.detail)
            self.assertEqual(visible_windows("Tolquen"), [], "window shown before the start page had loaded")
            window = program.window()

            with self.subTest("the terminal's address carries app=1"):
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(terminal["path"]).query)
                self.assertEqual(query, {"app": ["1"]})

            with self.subTest("every request carries the User-Agent with the token, scripts see none"):
                report = recorder.wait_report("terminal", 30)
                page_agent = report["userAgent"]
                self.assertNotIn(TOKEN, page_agent)
                css = recorder.wait_request("/animal/terminal.css", 10)
                for request in (terminal, css, recorder.wait_request("/report/terminal", 10)):
                    self.assertEqual(request["user_agent"], page_agent + " " + TOKEN, request["path"])

            with self.subTest("the frame is another origin: document-start script yes, bridge no"):
                self.assertEqual(report["bridgeRoot"], "undefined")
                self.assertEqual(report["external"], "function")

            with self.subTest("title, size and position"):
                self.assertEqual(run(["xdotool", "getwindowname", window]).strip(), "Tolquen")
                width, height = screen_size()
                self.assertEqual(
                    geometry(window),
                    {"x": (width - 1024) // 2, "y": (height - 768) // 2, "width": 1024, "height": 768},
                )

            with self.subTest("the program's icon"):
                # Width and height lead the property: the 256 x 256 image of the Windows build's icon.
                icon = run(["xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"])
                self.assertTrue(icon.startswith("_NET_WM_ICON(CARDINAL) = 256, 256, "), icon[:80])

            with self.subTest("right-clicks open no menu"):
                before = viewable_top_level_windows()
                for x, y in ((4, 4), (500, 300)):  # the start page's margin, the terminal's frame
                    run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "3"])
                time.sleep(1.0)
                self.assertEqual(viewable_top_level_windows(), before)

            with self.subTest("browser keys reload nothing"):
                loads = len([r for r in recorder.requests if r["path"].startswith("/animal/taquilla")])
                run(["xdotool", "mousemove", "--window", window, "500", "300", "click", "1"])
                for key in ("F5", "ctrl+r", "ctrl+shift+r", "alt+Left", "BackSpace"):
                    run(["xdotool", "key", "--window", window, key])
                time.sleep(1.5)
                self.assertEqual(len([r for r in recorder.requests if r["path"].startswith("/animal/taquilla")]), loads)

            with self.subTest("Ctrl and the mouse wheel zoom"):
                width = recorder.wait_report("width", 10)["innerWidth"]
                run(["xdotool", "mousemove", "--window", window, "500", "300"])
                run(["xdotool", "keydown", "ctrl", "click", "4", "click", "4", "keyup", "ctrl"])
                recorder.wait_for(lambda r: r.reports["width"]["innerWidth"] < width, 10,
                                  "the frame's viewport not narrower (no zoom)")

            with self.subTest("an interrupt ends the program in order"):
                program.signal(signal.SIGINT)
                time.sleep(0.2)
                if program.process.poll() is None:
                    program.signal(signal.SIGINT)  # a second one changes nothing
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), INTERRUPT_LINES)

    def test_a_signal_at_any_moment_once_held_ends_in_order(self):
        # From the moment the program holds the signals, whenever one comes (while it starts GTK,
        # builds the page server, creates the web view, loads the page or runs), it ends in order. The
        # terminal answers, so the log has no outage to tell.
        for delay, number in ((0.01, signal.SIGINT), (0.03, signal.SIGTERM), (0.06, signal.SIGINT),
                              (0.1, signal.SIGTERM), (0.2, signal.SIGINT), (0.35, signal.SIGTERM),
                              (0.6, signal.SIGINT), (1.0, signal.SIGTERM), (2.0, signal.SIGINT)):
            with self.subTest(delay=delay, signal=number.name), TerminalServer(ARGS.port):
                program = self.start(ARGS.shell)
                wait_until(lambda: stop_signals_held(program.process.pid), 30,
                           "SIGINT and SIGTERM not held by the program's first thread", step=0.001)
                time.sleep(delay)
                program.signal(number)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), INTERRUPT_LINES)

    def test_unreachable_terminal_still_shows_the_window(self):
        # Nothing listens on the terminal's port: the window shows, and the log tells of the outage once.
        program = self.start(ARGS.shell)
        program.window()
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        self.assertRegex(program.error_output(),
                         r"\AERR \| Terminal unreachable: cannot connect \([^\n]*\); trying again until it loads\n"
                         + re.escape(INTERRUPT_LINES) + r"\Z")

    def test_a_failed_start_writes_one_error_line_and_ends_with_status_0(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_DATA_HOME"] = self.data.name
        env = sanitizers.environment(env, self.reports.name)
        result = subprocess.run([os.path.abspath(ARGS.shell)], env=env, capture_output=True, text=True,
                                timeout=seconds(30))
        self.assertEqual((result.returncode, result.stderr), (0, "Error: cannot open the display\n"))

    def test_web_process_crash_before_the_load_shows_the_window(self):
        # The terminal holds its answer back, so the start page's load cannot finish before the crash.
        with TerminalServer(ARGS.port, terminal_delay=30.0) as recorder:
            program = self.start(ARGS.shell)
            recorder.wait_request("/animal/taquilla", STARTUP_TIMEOUT, program.detail)
            self.assertEqual(visible_windows("Tolquen"), [])
            web = [pid for pid, name in children(program.process.pid) if name.startswith("WebKitWebProces")]
            self.assertTrue(web, children(program.process.pid))
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            program.window(10, "the Tolquen window not shown after the web process ended")
            program.signal(signal.SIGINT)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(program.error_output(), WEB_PROCESS_KILLED_LINES + INTERRUPT_LINES)

    def test_close_button_quits_and_the_profile_persists(self):
        with TerminalServer(ARGS.port, set_cookie=True) as recorder:
            first = self.start(ARGS.shell)
            window = first.window()
            recorder.wait_request("/animal/taquilla", 10)
            close_window(window)
            self.assertEqual(first.wait(), 0)
            self.assertEqual(first.error_output(), "")

            profile = os.path.join(self.data.name, os.path.basename(ARGS.shell))
            self.assertTrue(os.path.isdir(profile), "no profile folder named like the executable")

            count = len(recorder.requests)
            second = self.start(ARGS.shell)
            second.window(what="second run: the Tolquen window not shown")
            again = recorder.wait_for(
                lambda r: next((q for q in r.requests[count:] if q["path"].startswith("/animal/taquilla")), None),
                10,
                "second run: request /animal/taquilla never reached the terminal server",
            )
            self.assertIn("tolquen_session=", again["headers"].get("Cookie", ""))
            self.assert_orderly_end(second, signal.SIGINT)


GREETING = "Hello {}, It's show time!"


def argument_count_error(count):
    return f"error parsing arguments: received {count} arguments to method 'main.App.Greet', expected 1"


class BridgeTest(E2E):
    def test_greet_from_a_page_of_the_local_origin(self):
        with TerminalServer(ARGS.port) as recorder:
            program = self.start(ARGS.bridge)
            cases = recorder.wait_report("cases", STARTUP_TIMEOUT, detail=program.detail)

            resolved = {
                "world": "World",
                "empty": "",
                "null": "",
                "undefined": "",
                "quotes": "\"double\" 'single' `back`",
                "angle": "<b>&amp;</b></script><!--",
                "lines": "line one\nline two\r\nthree\u2028four",
                "percent": "100% %s %d %v %w %%",
                "spaces": "  padded  ",
                "unicode": "ñandú 🎟️ \u0000 end",
            }
            for name, argument in resolved.items():
                with self.subTest(name):
                    self.assertEqual(cases[name], {"resolved": GREETING.format(argument)})
            for name, count in (("none", 0), ("two", 2)):
                with self.subTest(name):
                    self.assertEqual(cases[name], {"rejected": argument_count_error(count), "isString": True})
            for name in ("five", "true", "object", "array"):
                with self.subTest(name):
                    self.assertTrue(cases[name]["rejected"].startswith("error parsing arguments: "), cases[name])
                    self.assertTrue(cases[name]["isString"])
            with self.subTest("App publishes Greet alone"):
                self.assertEqual(cases["members"], ["Greet"])
            # The local scheme routes as the request hook on Windows: an address the shell cannot read
            # that names the local host is answered 400 and logged; a port or another host is not the
            # local origin, and no network serves the scheme.
            with self.subTest("local scheme"):
                self.assertEqual(cases["localScheme"], {"unparsable": 400, "port": "failed", "foreign": "failed"})
            # Every call settles: a lone surrogate reads as U+FFFD, arguments that cannot be encoded
            # and messages the shell refuses are rejected with plain texts.
            with self.subTest("lone surrogate"):
                self.assertEqual(cases["lone"], {"resolved": GREETING.format("a\ufffdb")})
            for name in ("bigint", "cycle"):
                with self.subTest(name):
                    self.assertTrue(cases[name]["rejected"].startswith("error encoding arguments: "), cases[name])
                    self.assertTrue(cases[name]["isString"])
            with self.subTest("over the size limit"):
                self.assertRegex(cases["huge"]["rejected"],
                                 r"^invalid call message: message of \d+ bytes is over the limit$")
            with self.subTest("nested too deep"):
                self.assertEqual(cases["deep"]["rejected"],
                                 "invalid call message: message nested more than 64 levels deep")
            with self.subTest("a message that is not text is not run"):
                self.assertIs(cases["objectReplied"], False)

            # Ten thousand threads take their time under the sanitizers on a loaded machine: the page
            # reports its count of answers every second, and a minute without a new answer fails.
            burst = recorder.wait_report("burst", 60, progress=lambda r: r.reports.get("burst-progress"),
                                         detail=program.detail)
            self.assertEqual(burst["count"], 10000)
            self.assertEqual(burst["mismatches"], 0, burst)
            self.assertEqual(burst["rejections"], ["rejected: " + argument_count_error(2)] * 10)
            self.assertEqual((burst["requests"], burst["ok"]), (1000, 1000), burst)

            frame = recorder.wait_report("terminal", 10)
            self.assertEqual(frame["bridgeRoot"], "undefined")

            # A press on the page's drag area and a move with the button held move the window along.
            window = program.window()
            before = geometry(window)
            run(["xdotool", "mousemove", "--window", window, "120", "40", "mousedown", "1"])
            time.sleep(0.3)
            run(["xdotool", "mousemove_relative", "--", "10", "5"])
            time.sleep(0.5)
            for _ in range(5):
                run(["xdotool", "mousemove_relative", "--", "20", "10"])
                time.sleep(0.1)
            time.sleep(0.5)
            run(["xdotool", "mouseup", "1"])
            wait_until(lambda: geometry(window)["x"] > before["x"] + 40, 5, "the window not moved along by the drag",
                       detail=lambda: f"before {before}, now {geometry(window)}")
            after = geometry(window)
            self.assertGreater(after["y"], before["y"] + 20, (before, after))

            # Rejected calls are logged too, in the order they were made (one after the other).
            program.signal(signal.SIGINT)
            self.assertEqual(program.wait(), 0)
            logged = 'ERR | Unable to parse equest uri tolquen://tolquen.localhost/%zz: invalid URL escape "%zz"\n'
            logged += "".join(f"ERR | {cases[name]['rejected']}\n" for name in ("none", "two", "five", "true", "object", "array", "huge", "deep"))
            logged += f"ERR | {argument_count_error(2)}\n" * 10  # the burst's
            self.assertEqual(program.error_output(), logged + INTERRUPT_LINES)

    def test_quit_with_calls_and_requests_in_flight(self):
        # The page starts 10,000 calls and 1,000 requests of the local origin right after reporting its
        # cases; the program is ended at once, while they run: status 0, no crash, nothing more written.
        self.ended_with_work_in_flight = True
        for way in ("interrupt", "close"):
            with self.subTest(way), TerminalServer(ARGS.port) as recorder:
                program = self.start(ARGS.bridge)
                window = program.window()
                recorder.wait_report("cases", STARTUP_TIMEOUT, detail=program.detail)
                if way == "interrupt":
                    program.signal(signal.SIGINT)
                else:
                    close_window(window)
                self.assertEqual(program.wait(), 0, program.error_output())
                output = program.error_output()
                lines = output.replace(INTERRUPT_LINES, "").splitlines()
                self.assertTrue(all(line.startswith("ERR | ") for line in lines), output)
                self.assertEqual(output.endswith(INTERRUPT_LINES), way == "interrupt", output)


def web_processes(program):
    return [pid for pid, name in children(program.process.pid) if name.startswith("WebKitWebProces")]


class LoadTest(E2E):
    """Faults while a page keeps a thousand calls in flight."""

    def setUp(self):
        super().setUp()
        # Every run here ends while the page still has calls on their way.
        self.ended_with_work_in_flight = True

    def kill_web_process_under_load(self, shown_first):
        # Held back, the terminal keeps the start page loading, so the window waits for its load.
        with TerminalServer(ARGS.port, terminal_delay=0.0 if shown_first else 60.0) as recorder:
            program = self.start(ARGS.load)
            if shown_first:
                program.window()
                with recorder.lock:
                    after = len(recorder.reports) + 1  # the first burst that starts after the showing
                burst = recorder.wait_report(f"burst-{after}", 60, detail=program.detail)
            else:
                burst = recorder.wait_report("burst-2", STARTUP_TIMEOUT, detail=program.detail)
                self.assertEqual(visible_windows("Tolquen"), [], "window shown before the page had loaded")
            self.assertGreaterEqual(burst["inFlight"], 1000)
            self.assertEqual(burst["wrong"], 0)
            web = web_processes(program)
            self.assertTrue(web, children(program.process.pid))
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            # The window shows (or stays), the replies still on their way go nowhere, and the
            # program ends in order.
            program.window(30, "the Tolquen window not shown after the web process ended")
            time.sleep(2.0)
            self.assertIsNone(program.process.poll(), program.error_output())
            program.signal(signal.SIGINT)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(program.error_output(), WEB_PROCESS_KILLED_LINES + INTERRUPT_LINES)

    def test_web_process_killed_with_calls_in_flight_before_the_window_shows(self):
        self.kill_web_process_under_load(shown_first=False)

    def test_web_process_killed_with_calls_in_flight_after_the_window_shows(self):
        self.kill_web_process_under_load(shown_first=True)

    def test_termination_during_the_start_pages_load(self):
        with TerminalServer(ARGS.port, terminal_delay=60.0) as recorder:
            program = self.start(ARGS.load)
            recorder.wait_request("/animal/taquilla", STARTUP_TIMEOUT, program.detail)
            recorder.wait_report("burst-1", STARTUP_TIMEOUT, detail=program.detail)
            self.assertEqual(visible_windows("Tolquen"), [])
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(program.error_output(), INTERRUPT_LINES)


def suite_options(*programs):
    """The options every end-to-end suite takes: the programs it runs (each a required path) and the
    test terminal's port. Leaves when there is no X display to run on. Returns the options and the
    arguments for unittest.main."""
    parser = argparse.ArgumentParser()
    for program in programs:
        parser.add_argument(program, required=True)
    parser.add_argument("--port", type=int, required=True)
    options, rest = parser.parse_known_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no X display: run under scripts/xvfb.sh")
    return options, [sys.argv[0]] + rest


def main():
    global ARGS
    ARGS, argv = suite_options("--shell", "--bridge", "--load")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
