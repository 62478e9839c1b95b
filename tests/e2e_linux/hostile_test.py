"""End-to-end tests of a terminal that does its worst: its web process killed, again and again; a
page that hangs; a page that allocates without end; a server that takes the request and never
answers; a redirect loop; a page that loads and fails again (a bounce); a page that navigates to a
port the engine refuses, or to the shell's own origin. Each time the terminal comes back by itself
(or the notice says why it cannot), with one log line at each end of an outage. The real program on
an X display (Xvfb) under openbox, the terminal played by hostile_server.py on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 hostile_test.py --shell EXE --port N

Needs openbox, xdotool, ImageMagick's import and tesseract (scripts/setup.sh installs them).
"""

import json
import os
import re
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
from deadline import wait_until  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e_test import STARTUP_TIMEOUT, geometry, web_processes  # noqa: E402
from hostile_server import TERMINAL_PATH, HostileServer, colour_of, query_of, requests_of  # noqa: E402
from recovery_test import OUTAGE_ENDED, shown_in_place, terminal_lines, terminal_pixel, text_on_screen  # noqa: E402
from recovery_test import wait_line  # noqa: E402

ARGS = None
DESKTOP = None

PROCESS_FAILED = "ERR | WebVie2wProcess failed with kind 1"
OUTAGE_BEGAN = re.compile(
    r"^ERR \| Terminal unreachable: (?P<kind>[a-z ]+)( \(.*\))?; trying again until it loads$")
# How late a wait of the back-off may end on a busy machine, and how early (timers may run out a
# little early; the server sees the request a moment after the shell sends it).
LATE = 3.0
EARLY = 0.2
# The terminal counts as back once it stayed this long.
STAYS = 30
# How long a page may keep its process unresponsive before the process is ended.
UNRESPONSIVE = 30
# How long a load of the terminal may go unanswered before the window shows with the notice.
ANSWER_DEADLINE = 10
# The most memory WebKit's web process may hold. The shell's bound is at most 3 GiB of the memory the
# process has to itself (resident less shared, as WebKit counts it), checked every second, and the page
# allocates 200 MiB a second: 3.5 GiB leaves a late check on a busy machine room. Its whole resident
# set adds the libraries it shares (about 300 MiB); past 4 GiB the test ends the process itself.
MOST_PRIVATE_MIB = 3584
MOST_RSS_MIB = 4096


def loads(recorder):
    """What the terminal's pages reported of their loads, in order."""
    return [json.loads(r["body"]) for r in requests_of(recorder, "/report/loaded")]


def wait_loads(recorder, count, timeout, what, program):
    """The load reports once there are `count` of them."""
    return recorder.wait_for(lambda r: len(loads(r)) >= count and loads(r), timeout, what, detail=program.detail)


def wait_requests(recorder, path, count, timeout, what, program):
    """The requests for `path` once there are more than `count`."""
    return recorder.wait_for(lambda r: len(requests_of(r, path)) > count and requests_of(r, path), timeout, what,
                             detail=program.detail)


class MemoryWatch:
    """The largest resident set of the program's web processes, and the largest part of it that a
    process has to itself, sampled every 50 ms on a thread. A process past `MOST_RSS_MIB` is killed at
    once (the machine must not run out of memory when the bound fails): `overrun` then says so."""

    def __init__(self, program):
        self.program = program
        self.most_rss_mib = 0
        self.most_private_mib = 0
        self.overrun = None
        self.page_mib = os.sysconf("SC_PAGE_SIZE") / (1 << 20)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.05):
            for pid in web_processes(self.program):
                try:
                    with open(f"/proc/{pid}/statm") as statm:
                        _, resident, shared = (int(field) for field in statm.read().split()[:3])
                except (OSError, ValueError):
                    continue  # ended meanwhile
                rss = int(resident * self.page_mib)
                self.most_rss_mib = max(self.most_rss_mib, rss)
                self.most_private_mib = max(self.most_private_mib, int((resident - shared) * self.page_mib))
                if rss >= MOST_RSS_MIB:
                    self.overrun = f"a web process held {rss} MiB, past {MOST_RSS_MIB} MiB: killed by the test"
                    os.kill(pid, signal.SIGKILL)

    def check(self):
        """Fails at once once a process went past the bound."""
        if self.overrun:
            raise AssertionError(self.overrun)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


class HostileTest(e2e_test.E2E):
    def start_shell(self):
        program = e2e_test.Program(ARGS.shell, self.data.name, self.reports.name)
        self.programs.append(program)
        return program

    def assert_painted(self, window, load, program):
        """The `load`-th page of the terminal on the screen, in the terminal's place."""
        place = geometry(window)
        wait_until(lambda: terminal_pixel(place) == colour_of(load), 15,
                   f"the terminal's page of load {load} not painted",
                   detail=lambda: f"the frame's centre is {terminal_pixel(place)}; {program.detail()}")

    def assert_keyboard(self, recorder, scan, program):
        """Keys typed now, without a click, reach the terminal's field."""
        code = f"84{scan:011d}"
        e2e_test.run(["xdotool", "type", "--delay", "20", code])
        e2e_test.run(["xdotool", "key", "Return"])
        # Every page counts its codes from 1.
        def typed(recorder):
            report = recorder.reports.get("scan-1")
            return report if report and report.get("value") == code else None

        report = recorder.wait_for(typed, 30, f"the code typed after load {scan} never reached the terminal's field",
                                   detail=program.detail)
        self.assertEqual(report, {"value": code, "focused": "code"})
        recorder.reports.pop("scan-1", None)

    def assert_notice(self, window, title, timeout, program):
        def read():
            return text_on_screen(window, self.data.name)

        wait_until(lambda: title in read(), timeout, f"the notice {title!r} not on the screen", step=0.2,
                   detail=lambda: f"the window reads {read()!r}; {program.detail()}")

    def assert_one_outage(self, program, kind=None):
        lines = terminal_lines(program)
        self.assertEqual(len(lines), 2, lines)
        began = OUTAGE_BEGAN.match(lines[0])
        self.assertTrue(began, lines)
        if kind:
            self.assertEqual(began["kind"], kind, lines)
        self.assertRegex(lines[1], OUTAGE_ENDED)

    def end(self, program):
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)

    def test_a_killed_web_process_comes_back_by_itself_and_a_crash_loop_waits_longer(self):
        with HostileServer(ARGS.port) as recorder:
            program = self.start_shell()
            window = shown_in_place(program)
            wait_loads(recorder, 1, STARTUP_TIMEOUT, "the terminal's page not loaded", program)
            self.assert_painted(window, 1, program)
            # The first end restarts at once; the ones that follow while the page has not stayed wait
            # longer each time, the notice saying so.
            for kill, wait in enumerate((0.0, 2.0, 4.0), start=1):
                requested = len(requests_of(recorder, TERMINAL_PATH))
                web = web_processes(program)
                self.assertTrue(web, e2e_test.children(program.process.pid))
                for pid in web:
                    os.kill(pid, signal.SIGKILL)
                killed = time.monotonic()
                if wait >= 4.0:
                    self.assert_notice(window, "The terminal stopped and is being restarted", wait - 0.5,
                                       program)
                again = wait_requests(recorder, TERMINAL_PATH, requested, 30,
                                      "the terminal not requested again after its web process was killed",
                                      program)[requested]
                self.assertEqual(query_of(again), {"app": ["1"]})
                waited = again["time"] - killed
                print(f"kill {kill}: restarted {waited:.2f} s after it", flush=True)
                self.assertGreaterEqual(waited, wait - EARLY, f"restarted {waited:.1f} s after the kill")
                self.assertLess(waited, wait + LATE, f"restarted {waited:.1f} s after the kill")
                wait_loads(recorder, kill + 1, 30, "the terminal's page not loaded again", program)
                self.assert_painted(window, kill + 1, program)
                self.assert_keyboard(recorder, kill + 1, program)
            self.assertEqual(program.window(), window, "the window was made anew")
            self.end(program)
            # One pair of lines per kill, nothing else.
            lines = program.error_output().splitlines()
            self.assertEqual([line for line in lines if line.startswith("ERR |")],
                             [PROCESS_FAILED, "ERR | Terminal page ended (crashed); starting it again"] * 3)

    def test_a_page_that_hangs_is_ended_and_comes_back(self):
        server = HostileServer(ARGS.port)
        server.answer("hang", then="terminal")
        with server as recorder:
            program = self.start_shell()
            window = shown_in_place(program)
            wait_loads(recorder, 1, STARTUP_TIMEOUT, "the terminal's page not loaded", program)
            time.sleep(1.0)  # its script runs for ever from half a second after the load on
            # WebKit finds a shown page's process not answering when it waits for an answer, as to a key.
            e2e_test.run(["xdotool", "type", "--delay", "100", "hung"])
            typed = time.monotonic()
            line = wait_line(program, re.compile(r"^ERR \| Terminal page ended"), UNRESPONSIVE + 30,
                             "the hung page's process not ended")
            ended = time.monotonic() - typed
            print(f"the hung page's process ended {ended:.1f} s after the keys", flush=True)
            self.assertEqual(line, "ERR | Terminal page ended (ended by the shell); starting it again")
            self.assertGreaterEqual(ended, UNRESPONSIVE - 1, "ended before it was unresponsive for long")
            wait_loads(recorder, 2, 30, "the terminal's page not loaded again", program)
            self.assert_painted(window, 2, program)
            self.assert_keyboard(recorder, 2, program)
            self.end(program)
            self.assertEqual(terminal_lines(program), [line])

    def test_a_page_that_allocates_without_end_is_ended_and_comes_back(self):
        server = HostileServer(ARGS.port)
        server.answer("allocate", then="terminal")
        with server as recorder:
            program = self.start_shell()
            with MemoryWatch(program) as memory:
                window = program.window()
                ended = re.compile(r"^ERR \| Terminal page ended")

                def ended_line():
                    memory.check()
                    return next((line for line in terminal_lines(program) if ended.match(line)), None)

                line = wait_until(ended_line, 60, "the allocating page's process not ended", detail=program.detail)
                self.assertEqual(line, "ERR | Terminal page ended (exceeded its memory limit); starting it again")
                reports = wait_loads(recorder, 2, 30, "the terminal's page not loaded again", program)
                self.assertEqual([r["answer"] for r in reports], ["allocate", "terminal"])
                self.assert_painted(window, 2, program)
            print(f"the web process's largest resident set: {memory.most_rss_mib} MiB, of it its own: "
                  f"{memory.most_private_mib} MiB", flush=True)
            self.assertLess(memory.most_private_mib, MOST_PRIVATE_MIB, "the web process's own memory at most, MiB")
            self.assertGreater(memory.most_private_mib, 900, "the page allocated less than the bound")
            self.end(program)
            self.assertEqual(len(terminal_lines(program)), 1, terminal_lines(program))

    def test_a_terminal_that_never_answers_gets_the_window_and_the_notice(self):
        server = HostileServer(ARGS.port, answer="stall")
        with server as recorder:
            program = self.start_shell()
            first = recorder.wait_request(TERMINAL_PATH, STARTUP_TIMEOUT, program.detail)
            window = program.window(ANSWER_DEADLINE + 10, "the window not shown while the terminal does not answer")
            shown = time.monotonic() - first["time"]
            print(f"the window shown {shown:.2f} s after the terminal was asked", flush=True)
            late = f"the window shown {shown:.1f} s after the terminal was asked"
            self.assertLess(shown, ANSWER_DEADLINE + 5, late)
            self.assertGreater(shown, ANSWER_DEADLINE - 1, late)
            self.assert_notice(window, "The terminal is not answering", 30, program)
            self.assertEqual(terminal_lines(program),
                             ["ERR | Terminal unreachable: not answering; trying again until it loads"])
            # Asked again (still in vain), then it answers: the terminal comes back by itself.
            asked = wait_requests(recorder, TERMINAL_PATH, 1, 30, "the terminal not asked again", program)
            self.assertEqual(query_of(asked[1]), {"app": ["1"]})
            server.answer("terminal")
            wait_loads(recorder, 1, 60, "the terminal's page not loaded once it answered", program)
            self.assert_painted(window, 1, program)
            self.end(program)
            self.assert_one_outage(program, "not answering")

    def test_a_redirect_loop_is_tried_again_at_the_terminals_own_address(self):
        server = HostileServer(ARGS.port, answer="redirect")
        with server as recorder:
            program = self.start_shell()
            window = program.window()
            wait_line(program, OUTAGE_BEGAN, 60, "no log line that the terminal is unreachable")

            def own(recorder):
                return [r for r in requests_of(recorder, TERMINAL_PATH) if query_of(r) == {"app": ["1"]}]

            # The loop followed as far as the engine goes, and then the terminal's own address again.
            recorder.wait_for(lambda r: len(own(r)) >= 2, 30, "the terminal's own address not requested again",
                              detail=program.detail)
            self.assertGreaterEqual(len(requests_of(recorder, TERMINAL_PATH)), 20)
            server.answer("terminal")
            wait_loads(recorder, 1, 60, "the terminal's page not loaded once the loop was gone", program)
            self.assert_painted(window, 1, program)
            self.end(program)
            self.assert_one_outage(program, "refused")

    def test_a_bouncing_page_is_one_outage_with_growing_waits(self):
        server = HostileServer(ARGS.port, answer="bounce")
        with server as recorder:
            program = self.start_shell()
            window = program.window()
            # Three bounces; the fourth load stays.
            wait_requests(recorder, TERMINAL_PATH, 2, 60, "the bouncing terminal not loaded three times", program)
            server.answer("terminal")
            reports = wait_loads(recorder, 4, 60, "the terminal's page not loaded after it stopped bouncing",
                                 program)
            back = time.monotonic()
            self.assertEqual([r["answer"] for r in reports], ["bounce"] * 3 + ["terminal"])
            self.assert_painted(window, 4, program)
            # The wait before each load again, from the failure that came before it.
            terminal = requests_of(recorder, TERMINAL_PATH)
            failures = requests_of(recorder, "/hostile/reset")
            waits = [round(load["time"] - [f["time"] for f in failures if f["time"] < load["time"]][-1], 1)
                     for load in terminal[1:]]
            print(f"waits before the loads again: {waits} s", flush=True)
            self.assertEqual(len(waits), 3, waits)
            for waited, expected in zip(waits, (2.0, 4.0, 8.0)):
                self.assertGreaterEqual(waited, expected - EARLY, waits)
                self.assertLess(waited, expected + LATE, waits)
            self.assertEqual(len(terminal_lines(program)), 1, terminal_lines(program))
            # Over once the terminal stayed.
            ended = wait_line(program, OUTAGE_ENDED, STAYS + 15, "no log line that the terminal is reachable again")
            self.assertGreaterEqual(time.monotonic() - back, STAYS - 2, f"{ended!r} before the terminal stayed")
            self.assert_one_outage(program)
            self.end(program)

    def test_a_page_that_navigates_to_a_refused_port_brings_the_terminal_back(self):
        server = HostileServer(ARGS.port, answer="port9")
        server.answer("port9", then="terminal")
        with server as recorder:
            program = self.start_shell()
            window = program.window()
            reports = wait_loads(recorder, 2, 60, "the terminal not loaded again after its page left for port 9",
                                 program)
            self.assertEqual([r["answer"] for r in reports], ["port9", "terminal"])
            self.assertEqual(query_of(requests_of(recorder, TERMINAL_PATH)[1]), {"app": ["1"]})
            self.assert_painted(window, 2, program)
            self.end(program)
            self.assert_one_outage(program, "refused")

    def test_a_page_that_navigates_to_the_local_origin_stays(self):
        server = HostileServer(ARGS.port, answer="local")
        with server as recorder:
            program = self.start_shell()
            window = program.window()
            stayed = recorder.wait_report("stayed", 30, detail=program.detail)
            self.assertTrue(stayed["address"].startswith(f"http://127.0.0.1:{ARGS.port}{TERMINAL_PATH}"), stayed)
            self.assert_painted(window, 1, program)
            # No start page in the terminal's place, framing the terminal once more.
            self.assertEqual(len(requests_of(recorder, TERMINAL_PATH)), 1)
            self.end(program)
            self.assertEqual(terminal_lines(program), [])


def setUpModule():
    global DESKTOP
    DESKTOP = Desktop()
    DESKTOP.__enter__()


def tearDownModule():
    DESKTOP.__exit__(None, None, None)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
