"""End-to-end tests of a sales point's day: the terminal comes back by itself after it could not be
reached (at start, or during the run), a terminal's own error answer is left alone, and the keyboard
is the terminal's from the first key on, under a real window manager. The real executable on an X
display (Xvfb), the terminal played by the recording server on loopback, which goes down and comes
up again on the same port.

  scripts/xvfb.sh 1280x1024x24 python3 recovery_test.py --shell EXE --port N

Needs openbox, xdotool, ImageMagick's import and tesseract (scripts/setup.sh installs them).
"""

import os
import re
import signal
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
import e2e_test  # noqa: E402
from deadline import TimedOut, seconds, wait_until  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e_test import STARTUP_TIMEOUT, geometry, screen_size  # noqa: E402
import terminal_test  # noqa: E402
from terminal_test import pixel  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

ARGS = None

# The terminal reports each load of its own. While it runs it asks the server every quarter second
# whether it is still there; the first question that goes unanswered makes it navigate, as a
# terminal does when the clerk moves on while the line is down.
RECOVERY_PAGE = """<!DOCTYPE html>
<html lang="es"><head><meta charset="UTF-8"><title>Taquilla</title>
<style>body { background: #f4f1e8; }</style></head>
<body><h1>Taquilla</h1><script>
fetch("/report/loaded", { method: "POST", body: JSON.stringify({ address: location.href }) });
let leaving = false;
setInterval(() => {
  fetch("/control/alive").catch(() => {
    if (!leaving) {
      leaving = true;
      location.assign("/animal/taquilla?app=1&from=outage");
    }
  });
}, 250);
</script></body></html>
"""
TERMINAL_BACKGROUND = (0xF4, 0xF1, 0xE8)
WHITE = (0xFF, 0xFF, 0xFF)

# A terminal whose scanner field takes the focus by itself; Return sends what was typed and where
# the keyboard was, and empties the field for the next code.
SCANNER_PAGE = """<!DOCTYPE html>
<html lang="es"><head><meta charset="UTF-8"><title>Taquilla</title></head>
<body><h1>Taquilla</h1><input id="code" autofocus><script>
fetch("/report/loaded", { method: "POST", body: "{}" });
let scans = 0;
document.addEventListener("keydown", (event) => {
  if (event.key !== "Enter") return;
  const field = document.getElementById("code");
  scans += 1;
  fetch("/report/scan-" + scans, { method: "POST", body: JSON.stringify({
    value: field.value, focused: document.activeElement ? document.activeElement.id : null,
  }) });
  field.value = "";
});
</script></body></html>
"""

# The notice's heading by the user's languages, and how long the terminal stays down at start: 10 s
# span two failed attempts of the back-off (at 2 s and 6 s), 3 s one.
DOWN_AT_START = [
    ({"LANG": "C.UTF-8"}, "The terminal cannot be reached", 10),
    ({"LANG": "es_ES.UTF-8"}, "No se puede conectar con el terminal", 3),
]
ENGLISH_TITLE = DOWN_AT_START[0][1]
LOCALE = ["LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"]

# The connection failures that the program tries again, as its log names them.
RETRIED = "cannot connect|host not resolved|timed out|connection reset|disconnected|no valid response"
OUTAGE_BEGAN = re.compile(rf"^ERR \| Terminal unreachable: ({RETRIED})( \(.*\))?; trying again until it loads$")
OUTAGE_ENDED = re.compile(r"^ERR \| Terminal reachable again after (\d+):(\d\d):(\d\d)$")

# How long a terminal that was away may take to be tried again once it is back: the longest wait of
# the back-off that these outages reach, and the load itself.
BACK_TIMEOUT = 60
# An outage is over once the terminal has stayed for half a minute; the end line comes then (or when
# the program ends before).
STAYS = 30


def terminal_lines(program):
    """The program's log lines about the terminal."""
    return [line for line in program.error_output().splitlines() if line.startswith("ERR | Terminal")]


def wait_line(program, pattern, timeout, what):
    def found():
        return next((line for line in terminal_lines(program) if pattern.match(line)), None)

    return wait_until(found, timeout, what, detail=program.detail)


def requests_of(recorder, path):
    with recorder.lock:
        return [r for r in recorder.requests if urllib.parse.urlsplit(r["path"]).path == path]


def wait_more(recorder, path, count, timeout, what, detail=None):
    """The requests for `path` once there are more than `count` of them."""
    return recorder.wait_for(lambda r: len(requests_of(r, path)) > count and requests_of(r, path), timeout,
                             what, detail=detail)


def screenshot(window, folder):
    """The window's area of the screen as a PNG file in `folder`."""
    place = geometry(window)
    path = os.path.join(folder, "window.png")
    crop = f"{place['width']}x{place['height']}+{place['x']}+{place['y']}"
    e2e_test.run(["import", "-window", "root", "-crop", crop, path])
    return path


def text_on_screen(window, folder):
    """The words that can be read in the window, as one line of single spaces."""
    path = screenshot(window, folder)
    # One thread: tesseract's worker threads spin while they wait, which a busy machine cannot spare.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    try:
        read = subprocess.run(["tesseract", path, "stdout"], capture_output=True, text=True, env=env,
                              timeout=seconds(30))
    except subprocess.TimeoutExpired:
        raise TimedOut(f"tesseract still reading the screenshot after {seconds(30):g} s") from None
    return " ".join(read.stdout.split())


class ShellRun(e2e_test.E2E):
    def start_shell(self, env=None):
        """The shell, its locale replaced by `env` when given."""
        return terminal_test.start(self, env=env, drop=LOCALE if env else ())


class RecoveryTest(ShellRun):
    def assert_notice(self, program, window, title):
        """The notice with `title` in the terminal's place: read off the screen, so it is what the clerk
        sees, not the engine's error display and not a blank frame."""
        def read():
            return text_on_screen(window, self.data.name)

        wait_until(lambda: title in read(), 30, f"the notice {title!r} not on the screen", step=0.5,
                   detail=lambda: f"the window reads {read()!r}; {program.detail()}")

    def assert_one_outage(self, program, at_least):
        """One line when the outage began, one when it ended, nothing else about the terminal; the
        outage lasted at least `at_least` seconds."""
        lines = terminal_lines(program)
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], OUTAGE_BEGAN)
        ended = OUTAGE_ENDED.match(lines[1])
        self.assertTrue(ended, lines)
        hours, minutes, secs = (int(part) for part in ended.groups())
        self.assertGreaterEqual(hours * 3600 + minutes * 60 + secs, at_least, lines)

    def test_terminal_down_at_start_comes_back_by_itself(self):
        for env, title, down in DOWN_AT_START:
            with self.subTest(env=env, down=down):
                server = TerminalServer(ARGS.port, page=RECOVERY_PAGE, serving=False)
                with server as recorder:
                    program = self.start_shell(env)
                    window = program.window()
                    wait_line(program, OUTAGE_BEGAN, 30, "no log line that the terminal is unreachable")
                    began = time.monotonic()
                    self.assert_notice(program, window, title)
                    # Counted from the first failure, however slowly the program started.
                    time.sleep(max(0.0, began + down - time.monotonic()))
                    server.up()
                    request = wait_more(recorder, "/animal/taquilla", 0, BACK_TIMEOUT,
                                        "the terminal not requested after its server came up", program.detail)[0]
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(request["path"]).query)
                    self.assertEqual(query, {"app": ["1"]})
                    recorder.wait_report("loaded", BACK_TIMEOUT, detail=program.detail)
                    # The notice is gone: the terminal's page fills the frame.
                    place = geometry(window)
                    wait_until(lambda: terminal_pixel(place) == TERMINAL_BACKGROUND, 10,
                               "the terminal's page not shown where the notice was",
                               detail=lambda: f"the frame's centre is {terminal_pixel(place)}")
                    # Ended before the terminal stayed half a minute: the outage is over with the program.
                    program.signal(signal.SIGTERM)
                    self.assertEqual(program.wait(), 0)
                    self.assert_one_outage(program, down)

    def test_terminal_lost_during_the_run_comes_back_by_itself(self):
        server = TerminalServer(ARGS.port, page=RECOVERY_PAGE)
        with server as recorder:
            program = self.start_shell()
            window = program.window()
            recorder.wait_report("loaded", STARTUP_TIMEOUT, detail=program.detail)
            self.assertEqual(terminal_lines(program), [])
            loads = len(requests_of(recorder, "/report/loaded"))
            requested = len(requests_of(recorder, "/animal/taquilla"))

            server.down()  # the page's next question goes unanswered and it navigates
            wait_line(program, OUTAGE_BEGAN, 30, "no log line that the terminal is unreachable")
            began = time.monotonic()
            self.assert_notice(program, window, ENGLISH_TITLE)
            time.sleep(max(0.0, began + 3 - time.monotonic()))

            server.up()
            again = wait_more(recorder, "/animal/taquilla", requested, BACK_TIMEOUT,
                              "the terminal not requested again after its server came back", program.detail)
            # The terminal's own address, not the one the page was leaving for.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(again[requested]["path"]).query)
            self.assertEqual(query, {"app": ["1"]})
            wait_more(recorder, "/report/loaded", loads, BACK_TIMEOUT,
                      "the terminal's page not loaded again after its server came back", program.detail)
            back = time.monotonic()
            ended = wait_line(program, OUTAGE_ENDED, STAYS + 15, "no log line that the terminal is reachable again")
            self.assertGreaterEqual(time.monotonic() - back, STAYS - 2, f"{ended!r} before the terminal stayed")
            self.assert_one_outage(program, 3)
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)

    def test_an_error_answer_of_the_terminal_is_not_tried_again(self):
        page = "<!DOCTYPE html><html><body><h1>Error interno</h1></body></html>"
        with TerminalServer(ARGS.port, page=page, terminal_status=500) as recorder:
            program = self.start_shell()
            window = program.window()
            recorder.wait_request("/animal/taquilla", STARTUP_TIMEOUT, program.detail)
            # Long enough for the first two attempts of the back-off (2 s, then 4 s more).
            more = wait_until(lambda: len(requests_of(recorder, "/animal/taquilla")) > 1, 8)
            self.assertFalse(more, requests_of(recorder, "/animal/taquilla"))
            self.assertEqual(terminal_lines(program), [])

            with self.subTest("the clerk sees the terminal's own answer, as in a frame of the start page"):
                # The page sets no background: in the start page's frame it shows on the page's white.
                self.assertEqual(terminal_pixel(geometry(window)), WHITE,
                                 "a terminal page without a background of its own is not shown on white")
                wait_until(lambda: "Error interno" in text_on_screen(window, self.data.name), 30,
                           "the terminal's own error page not on the screen", step=0.5,
                           detail=lambda: f"the window reads {text_on_screen(window, self.data.name)!r}")
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)


def terminal_pixel(place):
    """The colour at the middle of the window, inside the terminal's frame."""
    return pixel(place["x"] + place["width"] // 2, place["y"] + place["height"] // 2)


def active_window():
    return e2e_test.run(["xdotool", "getactivewindow"]).strip()


class KeyboardTest(ShellRun):
    """Under openbox, which gives new windows the focus as a counter's desktop does."""

    def type_scan(self, code):
        e2e_test.run(["xdotool", "type", "--delay", "20", code])
        e2e_test.run(["xdotool", "key", "Return"])

    def wait_scan(self, recorder, number, keys, program):
        """The page's report of its `number`th Return; past the deadline fails saying which keys went
        astray and which window had the keyboard."""

        def where():
            focused = e2e_test.run(["xdotool", "getwindowfocus", "getwindowname"]).strip()
            loaded = "loaded" if recorder.reports.get("loaded") is not None else "not loaded"
            return f"the keyboard is in the window {focused!r}, the terminal's page is {loaded}; {program.detail()}"

        return recorder.wait_for(lambda r: r.reports.get(f"scan-{number}"), 30,
                                 f"{keys} never reached the terminal's page", detail=where)

    def test_the_first_keys_reach_the_terminals_autofocus_field(self):
        for compositor in (False, True):
            with self.subTest(compositor=compositor), Desktop(compositor), \
                    TerminalServer(ARGS.port, page=SCANNER_PAGE) as recorder:
                program = self.start_shell()
                window = shown_in_place(program)
                # No click: a scanner in keyboard mode types into whatever has the keyboard.
                self.type_scan("8412345678905")
                scan = self.wait_scan(recorder, 1, "the keys typed right after the window appeared", program)
                self.assertEqual(scan, {"value": "8412345678905", "focused": "code"})

                # Another window takes the keyboard; activating the program again gives it back to the
                # terminal's field.
                other = subprocess.Popen(["xmessage", "another window"])
                try:
                    wait_until(lambda: active_window() not in ("", window), 20, "another window not activated")
                    e2e_test.run(["xdotool", "windowactivate", "--sync", window])
                    self.type_scan("7701234567891")
                    scan = self.wait_scan(recorder, 2, "the keys typed after the window was activated again",
                                          program)
                    self.assertEqual(scan, {"value": "7701234567891", "focused": "code"})
                finally:
                    other.kill()
                    other.wait()
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)


def shown_in_place(program):
    """The program's window once the clerk sees it: mapped and then put in its place, centred at
    1024 x 768. The program maps it early somewhere else while the pages load, where a window manager
    may well keep it on the screen; the window manager's decorations shift the centre a little."""

    def mapped():
        if program.process.poll() is not None:
            raise AssertionError(f"the program ended with {program.process.returncode} before its window "
                                 f"was mapped; {program.detail()}")
        return e2e_test.run(["xdotool", "search", "--onlyvisible", "--name", "^Tolquen$"]).split()

    window = wait_until(mapped, STARTUP_TIMEOUT, "the Tolquen window not mapped", step=0.02,
                        detail=program.detail)[0]
    width, height = screen_size()

    def in_place():
        try:
            place = geometry(window)
        except (KeyError, ValueError):
            return False
        centre = (place["x"] + place["width"] // 2, place["y"] + place["height"] // 2)
        return ((place["width"], place["height"]) == (1024, 768) and abs(centre[0] - width // 2) <= 40
                and abs(centre[1] - height // 2) <= 40)

    wait_until(in_place, STARTUP_TIMEOUT, "the Tolquen window not put in its place, centred", step=0.02,
               detail=lambda: f"it is at {geometry(window)}; {program.detail()}")
    return window


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    terminal_test.ARGS = ARGS  # its start() runs the same shell
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
