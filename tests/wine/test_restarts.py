#!/usr/bin/python3
"""A page whose process ends comes back under Wine, against the fake WebView2 runtime: the start
page's renderer (ProcessFailed kind 1) has the start page opened again, a frame's renderer (kind 3)
has the terminal's frame loaded again, at once the first time and on a growing wait in a crash loop;
a failed utility process (kind 2) is a log line only. A page that loads and fails again (a bounce) is
one outage with a growing wait and one pair of log lines.

Proven in the fake runtime's journal only; no real engine runs here.
"""
import sys
import unittest

import test_webview as web

LOCAL = web.LOCAL
# The crash loop's waits before each restart, and the bounce's before each load again, in seconds;
# how late a wait may end on a busy machine.
CRASH_WAITS = (0.0, 2.0, 4.0)
BOUNCE_WAITS = (2.0, 4.0, 8.0)
LATE = 3.0
EARLY = 0.05
RESTARTING = "The terminal stopped and is being restarted"
# How long a load may go without an answer.
ANSWER_DEADLINE = 10.0


def process_failed_line(kind):
    return "ERR | WebVie2wProcess failed with kind %d" % kind


def page_ended_line(reason):
    return "ERR | Terminal page ended (%s); starting it again" % reason


def terminal_lines(run):
    return [line for line in run.program_lines() if line.startswith("ERR | Terminal")]


def started(*after):
    """The start page and its frame loaded, the window shown; then `after`; then the window closed."""
    return [["load", LOCAL + "/"], ["frame", "ok"], ["complete", 1], ["sleep", 300], *after, ["sleep", 300],
            ["close"]]


def crash_loop(kind, back):
    """Three ends of the process in a row, each once the page is back (`back(crash)`: the steps that
    wait for the program's restart and play the page's return)."""
    steps = []
    for crash in range(1, 4):
        steps += [["process-failed", kind], *back(crash), ["sleep", 300]]
    return steps


class Restarts(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # The start page is opened again, and its frame loads with it; the frame alone is loaded again.
        cls.start_page = web.Run("restart-start-page", started(*crash_loop(
            1, lambda crash: [["wait-navigates", crash, 15000], ["frame", "ok"]])))
        cls.frame = web.Run("restart-frame",
                            started(*crash_loop(3, lambda crash: [["wait-reloads", crash, 15000]])))
        cls.utility = web.Run("utility-process", started(["process-failed", 2], ["sleep", 2600]))
        bounce = []
        for load in range(1, 4):
            # The terminal's page goes elsewhere on its own origin a second after it loaded, in vain.
            bounce += [["sleep", 1000], ["frame", 12], ["wait-reloads", load, 20000]]
        cls.bounce = web.Run("bounce", started(*bounce))
        # The terminal's server takes the request and never answers; the program's next load is answered.
        cls.stall = web.Run("never-answers", [["load", LOCAL + "/"], ["frame", "never"],
                                              ["wait-reloads", 1, 30000], ["complete", 1], ["sleep", 300],
                                              ["close"]])

    def runs(self):
        return {"start page": self.start_page, "frame": self.frame, "utility": self.utility, "bounce": self.bounce,
                "never answers": self.stall}

    def test_runs_end_cleanly(self):
        for name, run in self.runs().items():
            with self.subTest(name):
                self.assertEqual(run.exit, 0, run.stderr)
                self.assertEqual(run.named("Timeout"), [], "the runtime waited in vain")
                self.assertEqual([m for m in run.methods() if m.startswith("UNEXPECTED")], [])
                self.assertEqual([c for c in run.calls if c.get("ui") is False], [], "calls off the UI thread")
                self.assertEqual(run.named("UnknownFrameScript"), [])

    def assert_spacing(self, raised, done, waits):
        """Each of `done` (times in ms) came `waits` seconds after the one of `raised` before it."""
        waited = [round((after - before) / 1000, 2) for before, after in zip(raised, done)]
        print(f"waits: {waited} s", flush=True)
        self.assertEqual(len(waited), len(waits), waited)
        for seconds, wait in zip(waited, waits):
            self.assertGreaterEqual(seconds, wait - EARLY, waited)
            self.assertLess(seconds, wait + LATE, waited)

    def test_a_start_page_whose_renderer_ended_is_opened_again_on_the_crash_back_off(self):
        run = self.start_page
        raised = [t for _, t in run.named("ProcessFailedRaised")]
        again = run.named("NavigateAgain")
        self.assertEqual([address for address, _ in again], [LOCAL + "/"] * 3)
        self.assert_spacing(raised, [t for _, t in again], CRASH_WAITS)
        # The terminal comes with the start page: the shell loads no frame of its own, and no notice can
        # show while the start page is gone.
        self.assertEqual(run.named("Reload"), [])
        self.assertEqual(run.named("Notice"), [])
        self.assertEqual([line for line in run.program_lines() if line.startswith("ERR |")],
                         [process_failed_line(1), page_ended_line("render process exited")] * 3)

    def test_a_frame_whose_renderer_ended_is_loaded_again_on_the_crash_back_off(self):
        run = self.frame
        raised = [t for _, t in run.named("ProcessFailedRaised")]
        reloads = run.named("Reload")
        terminal = next(a for a, _ in run.named("FrameStarting") if a.endswith("/animal/taquilla?app=1"))
        self.assertEqual([address for address, _ in reloads], [terminal] * 3)
        self.assert_spacing(raised, [t for _, t in reloads], CRASH_WAITS)
        self.assertEqual(run.named("NavigateAgain"), [])
        # While the next restart is waited for, the frame says so.
        self.assertEqual([title for title, _ in run.named("Notice")], [RESTARTING] * 2)
        self.assertEqual([line for line in run.program_lines() if line.startswith("ERR |")],
                         [process_failed_line(3), page_ended_line("frame render process exited")] * 3)
        # The keyboard back into the frame once it shows again.
        last_load = max(i for i, c in enumerate(run.calls) if c["m"] == "FrameCompleted")
        self.assertIn("FocusFrame", [c["m"] for c in run.calls[last_load:]])

    def test_a_utility_process_that_ended_is_only_logged(self):
        run = self.utility
        self.assertEqual([line for line in run.program_lines() if line.startswith("ERR |")],
                         [process_failed_line(2)])
        for entry in ("NavigateAgain", "Reload", "Notice"):
            self.assertEqual(run.named(entry), [], entry)

    def test_a_terminal_that_never_answers_gives_the_notice_after_ten_seconds(self):
        run = self.stall
        (_, stalled), = run.named("FrameNeverAnswers")
        self.assertEqual([title for title, _ in run.named("Notice")], ["The terminal is not answering"])
        # Ten seconds without an answer, then the back-off's first wait.
        reloads = run.named("Reload")
        self.assertEqual(len(reloads), 1, reloads)
        self.assert_spacing([stalled], [reloads[0][1]], (ANSWER_DEADLINE + 2.0,))
        lines = terminal_lines(run)
        self.assertEqual(lines[0], "ERR | Terminal unreachable: not answering; trying again until it loads")
        # Away from the verdict to the load that answered: the back-off's wait.
        self.assertRegex(lines[1], r"^ERR \| Terminal reachable again after 0:00:0[2-5]$")

    def test_a_bouncing_terminal_is_one_outage_with_a_growing_wait(self):
        run = self.bounce
        failed = [c["a"][2] for c in run.calls if c["m"] == "FrameCompleted" and c["a"][1] == "12"]
        reloads = run.named("Reload")
        self.assert_spacing(failed, [t for _, t in reloads], BOUNCE_WAITS)
        lines = terminal_lines(run)
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], "ERR | Terminal unreachable: cannot connect (web error status 12); "
                                   "trying again until it loads")
        # Ended with the program, the terminal showing: it lasted from the first failure to the last load.
        self.assertRegex(lines[1], r"^ERR \| Terminal reachable again after 0:00:[1-4]\d$")


if __name__ == "__main__":
    web.prepare_prefix()
    try:
        result = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    finally:
        web.prefix.close()
    sys.exit(0 if result.wasSuccessful() else 1)
