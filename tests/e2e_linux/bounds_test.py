"""End-to-end tests of a terminal page that tries to bury the program: windows and script dialogs
opened in a loop, a hundred downloads of one name at once, a file name too long for the file system.
The real executable under openbox on an X display (Xvfb), beside a CPU hog (stress-ng), the terminal
played by the recording server on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 bounds_test.py --shell EXE --port N

Needs openbox, xdotool and stress-ng (scripts/setup.sh installs them).
"""

import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
import terminal_test  # noqa: E402
from deadline import seconds, wait_until  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e_test import visible_windows  # noqa: E402
from recovery_test import shown_in_place  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

ARGS = None

# What the program lets a page open: the core's limits (shell/webview/popup_limit.hpp).
MOST_WINDOWS = 8
WINDOW_SPAN = 10.0
MOST_DIALOGS_IN_A_ROW = 3

# Reports a tick four times a second, from the start on: the page (and its web process) still runs.
TICKS = """const report = (name, value) => fetch("/report/" + name, { method: "POST", body: JSON.stringify(value) });
let ticks = 0;
setInterval(() => report("tick", { ticks: ++ticks }), 250);
"""

# One click anywhere asks for 300 windows at once.
FLOOD_PAGE = """<!DOCTYPE html><html><head><title>Flood</title><style>
  body { margin: 0; } button { position: fixed; inset: 0; width: 100%; height: 100%; border: 0; }
</style></head><body><button id="go">open</button><script>
""" + TICKS + """
document.getElementById("go").onclick = () => {
  const start = performance.now();
  let opened = 0;
  for (let i = 0; i < 300; i++) {
    if (window.open("/bounds/popup?n=" + i, "_blank", "width=320,height=200")) opened += 1;
  }
  report("flood", { opened, ms: performance.now() - start });
};
</script></body></html>
"""
POPUP = "<!DOCTYPE html><html><head><title>Flood popup</title></head><body><p>popup</p></body></html>"

# One click asks for a window of the shell's own origin: the start page, which would then run inside a
# window of the terminal's.
LOCAL_POPUP_PAGE = """<!DOCTYPE html><html><head><title>Local</title><style>
  body { margin: 0; } button { position: fixed; inset: 0; width: 100%; height: 100%; border: 0; }
</style></head><body><button id="go">open</button><script>
""" + TICKS + """
document.getElementById("go").onclick = () => {
  const opened = window.open("tolquen://tolquen.localhost/", "_blank", "width=320,height=200");
  report("local", { opened: opened !== null });
};
</script></body></html>
"""

# Twenty alerts, a confirm and a prompt in a row, each announced first by a request that waits for its
# answer (so the test knows which dialog comes), and how long each took, reported at the end.
DIALOG_PAGE = """<!DOCTYPE html><html><head><title>Dialogs</title></head><body><p>dialogs</p><script>
""" + TICKS + """
const announce = (i) => {
  const request = new XMLHttpRequest();
  request.open("POST", "/report/before-" + i, false);
  request.send("{}");
};
setTimeout(() => {
  const took = [];
  const timed = (i, open) => {
    announce(i);
    const start = performance.now();
    const answer = open();
    took.push(performance.now() - start);
    return answer;
  };
  for (let i = 0; i < 20; i++) timed(i, () => alert("Dialog " + i));
  const confirmed = timed(20, () => confirm("Go on?"));
  const typed = timed(21, () => prompt("Name?", "ana"));
  report("dialogs", { took, confirmed, typed });
}, 500);
</script></body></html>
"""
DIALOGS = 22

# A hundred hidden frames, each answered as a download of one name with data of its own.
SAME_NAME_PAGE = """<!DOCTYPE html><html><head><title>Downloads</title></head><body><p>downloads</p><script>
""" + TICKS + """
for (let i = 0; i < 100; i++) {
  const frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = "/bounds/same?i=" + i;
  document.body.appendChild(frame);
}
</script></body></html>
"""

# 300 characters, 586 bytes: the name is the link's own.
LONG_NAME = "venta " + "\u00f1" * 290 + ".csv"
LONG_PAGE = """<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Long</title><style>
  body { margin: 0; } a { position: fixed; inset: 0; display: block; background: #ddd; }
</style></head><body><a href="/bounds/long" download="%s">download</a></body></html>
""" % LONG_NAME
SALES = "date;amount\n2026-12-14;12.50\n"


# A frame whose answer is a download that breaks off: the server promises more than it sends.
CUT_PAGE = """<!DOCTYPE html><html><head><title>Cut</title></head><body><p>cut</p>
<iframe style="display: none" src="http://127.0.0.1:%d/cut"></iframe></body></html>
"""


class CutServer(http.server.ThreadingHTTPServer):
    """Answers every request with the start of a download of "cut.txt" and then closes the connection."""

    daemon_threads = True

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="cut.txt"')
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"the first bytes only")
            self.wfile.flush()
            self.close_connection = True

        def log_message(self, *args):
            pass

    def __init__(self):
        super().__init__(("127.0.0.1", 0), self.Handler)

    def __enter__(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()


def same_body(path):
    number = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)["i"][0]
    return f"download {number}\n" + "x" * 4096 + "\n"


def fitted_name(name, most=255):
    """The name the program saves under: cut to `most` bytes before its extension, whole characters."""
    stem, extension = os.path.splitext(name)
    data = stem.encode()[: most - len(extension.encode())]
    return data.decode("utf-8", "ignore") + extension


def saved_lines(program):
    return re.findall(r"^ERR \| Download saved to (.*)$", program.error_output(), re.M)


def failed_lines(program):
    return re.findall(r"^ERR \| Download of .*$", program.error_output(), re.M)


class BoundsTest(e2e_test.E2E):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.__enter__()
        # Two workers keep two cores busy beside the program, as a counter's other programs may.
        cls.hog = subprocess.Popen(["stress-ng", "--cpu", "2", "--timeout", "1800", "--quiet"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.hog.terminate()
        cls.hog.wait()
        cls.desktop.__exit__(None, None, None)

    def start_in_home(self):
        """The program with a home of its own (downloads go to its ~/Downloads), once its window is shown."""
        home = tempfile.TemporaryDirectory(prefix="tolquen-home-")
        self.addCleanup(home.cleanup)
        config = os.path.join(home.name, "config")
        os.makedirs(config)
        program = terminal_test.start(self, env={"HOME": home.name, "XDG_CONFIG_HOME": config})
        return program, shown_in_place(program), os.path.join(home.name, "Downloads")

    def assert_still_ticking(self, recorder, program):
        """The page's ticks go on: its web process is not stuck."""
        before = recorder.wait_report("tick", 30, detail=program.detail)["ticks"]
        recorder.wait_for(lambda r: r.reports["tick"]["ticks"] >= before + 4, 10,
                          "the page's ticks stopped", detail=program.detail)
        self.assertIsNone(program.process.poll(), "the program ended")

    def test_a_page_opening_windows_in_a_loop_gets_a_few(self):
        routes = {"/bounds/popup": (200, "text/html", POPUP)}
        with TerminalServer(ARGS.port, page=FLOOD_PAGE, routes=routes) as recorder:
            program, window, _ = self.start_in_home()
            recorder.wait_report("tick", 30, detail=program.detail)
            terminal_test.click(window, 512, 384)
            flood = recorder.wait_report("flood", 60, detail=program.detail)
            # The loop ended well within the span, so the limit is exact.
            self.assertLess(flood["ms"], WINDOW_SPAN * 1000, flood)
            self.assertEqual(flood["opened"], MOST_WINDOWS, flood)
            popups = wait_until(lambda: len(visible_windows("Flood popup")) == MOST_WINDOWS and
                                visible_windows("Flood popup"), 30, f"{MOST_WINDOWS} popups not shown",
                                detail=lambda: f"{len(visible_windows('Flood popup'))} shown")
            self.assertEqual(len(popups), MOST_WINDOWS)
            self.assert_still_ticking(recorder, program)
            # No more come later.
            time.sleep(seconds(1))
            self.assertEqual(len(visible_windows("Flood popup")), MOST_WINDOWS)
            loads = [r for r in recorder.requests if r["path"].startswith("/bounds/popup")]
            self.assertEqual(len(loads), MOST_WINDOWS)
            self.assert_orderly_end(program, signal.SIGINT)

    def test_no_window_of_the_terminal_opens_the_start_pages_origin(self):
        with TerminalServer(ARGS.port, page=LOCAL_POPUP_PAGE) as recorder:
            program, window, _ = self.start_in_home()
            recorder.wait_report("tick", 30, detail=program.detail)
            terminal_test.click(window, 512, 384)
            self.assertEqual(recorder.wait_report("local", 30, detail=program.detail), {"opened": False})
            time.sleep(seconds(1))
            self.assertEqual(visible_windows("Tolquen"), [window], "a second window shows the start page")
            self.assert_orderly_end(program, signal.SIGINT)

    def test_a_page_opening_dialogs_in_a_loop_is_stopped_after_a_few(self):
        with TerminalServer(ARGS.port, page=DIALOG_PAGE) as recorder:
            program, window, _ = self.start_in_home()
            closed = 0
            for number in range(DIALOGS):
                recorder.wait_for(lambda r: f"before-{number}" in r.reports or "dialogs" in r.reports, 30,
                                  f"dialog {number} never announced", detail=program.detail)
                if "dialogs" in recorder.reports:
                    break
                # Shown, it waits for the clerk; answered at once, the next is announced meanwhile.
                time.sleep(seconds(1))
                if f"before-{number + 1}" in recorder.reports or "dialogs" in recorder.reports:
                    continue
                e2e_test.run(["xdotool", "windowactivate", "--sync", window])
                e2e_test.run(["xdotool", "key", "Return"])
                closed += 1
            result = recorder.wait_report("dialogs", 30, detail=program.detail)
            self.assertEqual(closed, MOST_DIALOGS_IN_A_ROW, result)
            took = result["took"]
            self.assertEqual(len(took), DIALOGS)
            self.assertTrue(all(ms >= 500 for ms in took[:MOST_DIALOGS_IN_A_ROW]), took)
            self.assertTrue(all(ms < 500 for ms in took[MOST_DIALOGS_IN_A_ROW:]), took)
            # Answered without showing: cancelled.
            self.assertEqual((result["confirmed"], result["typed"]), (False, None))
            self.assert_still_ticking(recorder, program)
            self.assert_orderly_end(program, signal.SIGINT)

    def test_a_hundred_downloads_of_one_name_get_a_file_each(self):
        headers = [("Content-Disposition", 'attachment; filename="same.txt"')]
        routes = {"/bounds/same": (200, "application/octet-stream", same_body, headers)}
        with TerminalServer(ARGS.port, page=SAME_NAME_PAGE, routes=routes) as recorder:
            program, _, folder = self.start_in_home()

            def reported():
                return len(saved_lines(program)) + len(failed_lines(program))

            wait_until(lambda: reported() >= 100, 30, "not every download reported", progress=reported,
                       detail=program.detail)
            time.sleep(seconds(0.5))  # any report too many
            self.assertEqual(failed_lines(program), [])
            saved = saved_lines(program)
            self.assertEqual(len(saved), 100)
            self.assertEqual(len(set(saved)), 100, "one path reported saved twice")
            # Each report names a file that is there with its whole data, each download's own.
            contents = {}
            for path in saved:
                with open(path) as file:
                    contents[path] = file.read()
            expected = {same_body(f"/bounds/same?i={i}") for i in range(100)}
            self.assertEqual(set(contents.values()), expected)
            self.assertEqual(sorted(os.listdir(folder)), sorted(os.path.basename(p) for p in saved))
            self.assertIn(os.path.join(folder, "same.txt"), saved)
            self.assert_still_ticking(recorder, program)
            self.assert_orderly_end_after_downloads(program, saved)

    def test_a_name_too_long_for_the_file_system_is_shortened_keeping_its_extension(self):
        routes = {"/bounds/long": (200, "text/csv", SALES)}
        with TerminalServer(ARGS.port, page=LONG_PAGE, routes=routes) as recorder:
            program, window, folder = self.start_in_home()
            recorder.wait_request("/animal/taquilla", 10)
            terminal_test.click(window, 512, 384)
            # WebKit's partial file beside it ("<name>.wkdownload") must fit as well.
            name = fitted_name(LONG_NAME, 255 - len(".wkdownload"))
            self.assertEqual(name, "venta " + "\u00f1" * 117 + ".csv")
            path = os.path.join(folder, name)
            wait_until(lambda: saved_lines(program) or failed_lines(program), 30, "the download not reported",
                       detail=program.detail)
            self.assertEqual(failed_lines(program), [])
            self.assertEqual(saved_lines(program), [path])
            self.assertEqual(terminal_test.read(path), SALES)
            self.assertEqual(os.listdir(folder), [name])
            self.assert_orderly_end_after_downloads(program, [path])

    def test_a_download_that_breaks_off_leaves_no_file(self):
        with CutServer() as cut, TerminalServer(ARGS.port, page=CUT_PAGE % cut.server_address[1]):
            program, _, folder = self.start_in_home()
            wait_until(lambda: saved_lines(program) or failed_lines(program), 30, "the download not reported",
                       detail=program.detail)
            self.assertEqual(saved_lines(program), [])
            self.assertEqual(len(failed_lines(program)), 1, failed_lines(program))
            # Neither the file reserved for it nor WebKit's partial file stays.
            wait_until(lambda: os.listdir(folder) == [], 10, "the broken download's files not removed",
                       detail=lambda: f"the folder holds {os.listdir(folder)}")
            program.signal(signal.SIGINT)
            self.assertEqual(program.wait(), 0)

    def assert_orderly_end_after_downloads(self, program, saved):
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(), 0)
        lines = "".join(f"ERR | Download saved to {path}\n" for path in saved)
        self.assertEqual(sorted(program.error_output().splitlines()),
                         sorted((lines + e2e_test.INTERRUPT_LINES).splitlines()))


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    terminal_test.ARGS = ARGS  # its start() runs the same shell
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
