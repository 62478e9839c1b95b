#!/usr/bin/python3
"""The terminal's frame under Wine, against the fake WebView2 runtime: it comes back by itself after
each kind of connection failure, on its back-off, with the notice in its place meanwhile and one log
line at each end of the outage; failures that are the terminal's own answer or a refused certificate
are left alone; the keyboard goes into the frame once the terminal shows.

The keyboard half is proven in the fake runtime's journal only (MoveFocus and the script that focuses
the frame); no real engine runs here.
"""
import sys
import unittest

import test_webview as web

LOCAL = web.LOCAL
# Another origin's frame, inside the terminal or beside it: none of its loads are the terminal's.
ADS = "https://ads.example/banner"
# The back-off's first two waits, in seconds, and how late a wait may end on a busy machine.
WAITS = (2.0, 4.0)
LATE = 3.0

# A connection failure of each kind the terminal is loaded again after: (web error status, the log's
# name of the kind, how many loads by the shell fail before one succeeds).
RETRIED = {
    "cannot-connect": (12, "cannot connect", 1),
    "host-not-resolved": (13, "host not resolved", 0),
    "timed-out": (7, "timed out", 0),
    "reset": (10, "connection reset", 0),
    "disconnected": (11, "disconnected", 0),
}
# Loads the shell leaves alone: (the frame's outcome, the log line it writes, if any).
NOT_RETRIED = {
    "certificate": ("2", "ERR | Terminal not loaded: certificate error (web error status 2); not tried again"),
    "http-500": ("http-500", None),
}


def steps_after(run, index):
    """The journal's entries after `index`, up to the next scenario step."""
    out = []
    for call in run.calls[index + 1:]:
        if call["m"] == "Step":
            break
        out.append(call)
    return out


def step_indexes(run, verb):
    return [i for i, c in enumerate(run.calls) if c["m"] == "Step" and c["a"][0] == verb]


def terminal_lines(run):
    return [l for l in run.program_lines() if "Terminal" in l]


class Journal:
    """One run's frame navigations as the journal has them."""

    def __init__(self, run):
        self.run = run
        starts = run.named("FrameStarting")
        self.terminal = next((a for a, _ in starts if a.endswith("/animal/taquilla?app=1")), None)
        self.address = {id: address for address, id in starts}
        # (index in the journal, outcome, time in ms) of each terminal load that ended
        self.ends = [(i, c["a"][1], c["a"][2]) for i, c in enumerate(run.calls)
                     if c["m"] == "FrameCompleted" and self.address.get(c["a"][0]) == self.terminal]
        self.reloads = [(i, c["a"][0], c["a"][1]) for i, c in enumerate(run.calls) if c["m"] == "Reload"]
        self.notices = [(i, c["a"]) for i, c in enumerate(run.calls) if c["m"] == "Notice"]

    def failures(self):
        return [e for e in self.ends if e[1] not in ("ok", "http-500")]


def retried_scenario(status, failing_reloads):
    return [
        ["frame-next"] + [status] * failing_reloads + ["ok"],
        ["load", LOCAL + "/"],
        # Not the terminal's: had it counted, the outage would begin with another kind.
        ["frame", 13 if status != 13 else 12, ADS],
        ["frame", status],
        ["complete", 1],
        ["sleep", 300],
        # While the terminal cannot be reached the keyboard stays where it is.
        ["activate"],
        ["wait-reloads", failing_reloads + 1, 30000],
        ["sleep", 500],
        ["activate"],
        ["sleep", 200],
        ["close"],
    ]


def not_retried_scenario(outcome):
    # Longer than the first wait of the back-off: a retry would have come.
    return [["load", LOCAL + "/"], ["frame", outcome], ["complete", 1], ["sleep", 2600], ["activate"],
            ["sleep", 200], ["close"]]


class Recovery(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.retried = {name: web.Run("recovery-" + name, retried_scenario(status, failing))
                       for name, (status, _, failing) in RETRIED.items()}
        cls.not_retried = {name: web.Run("no-recovery-" + name, not_retried_scenario(outcome))
                           for name, (outcome, _) in NOT_RETRIED.items()}

    def all_runs(self):
        return list(self.retried.items()) + list(self.not_retried.items())

    def test_runs_end_cleanly(self):
        for name, run in self.all_runs():
            with self.subTest(name):
                self.assertEqual(run.exit, 0, run.stderr)
                self.assertEqual(run.named("Timeout"), [], "the runtime waited in vain")
                self.assertEqual([m for m in run.methods() if m.startswith("UNEXPECTED")], [])
                self.assertEqual([c for c in run.calls if c.get("ui") is False], [], "calls off the UI thread")
                self.assertEqual(run.named("UnknownFrameScript"), [])

    def test_frame_events_subscribed_and_removed(self):
        run = self.retried["cannot-connect"]
        methods = run.methods()
        for event in ("FrameNavigationStarting", "FrameNavigationCompleted"):
            self.assertLess(methods.index("WebView.add_" + event), methods.index("WebView.Navigate"))
            self.assertLess(methods.index("WebView.remove_" + event), methods.index("Controller.Close"))

    def test_connection_failures_retried_on_the_back_off_until_loaded(self):
        for name, (status, _, failing) in RETRIED.items():
            with self.subTest(name):
                journal = Journal(self.retried[name])
                self.assertIsNotNone(journal.terminal)
                # Loads of the terminal's own address, one per failure and none once it has loaded.
                self.assertEqual([address for _, address, _ in journal.reloads], [journal.terminal] * (failing + 1))
                self.assertEqual([outcome for _, outcome, _ in journal.ends],
                                 [str(status)] * (failing + 1) + ["ok"])
                failures = journal.failures()
                for (at, _, when), wait in zip(journal.reloads, WAITS):
                    failed_at = [t for i, _, t in failures if i < at][-1]
                    waited = (when - failed_at) / 1000
                    self.assertGreaterEqual(waited, wait - 0.05, (name, waited))
                    self.assertLess(waited, wait + LATE, (name, waited))

    def test_outage_logged_once_at_each_end(self):
        for name, (status, kind, _) in RETRIED.items():
            with self.subTest(name):
                lines = terminal_lines(self.retried[name])
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(
                    lines[0], "ERR | Terminal unreachable: %s (web error status %d); trying again until it loads"
                    % (kind, status))
                self.assertRegex(lines[1], r"^ERR \| Terminal reachable again after 0:00:\d\d$")

    def test_notice_shown_during_the_outage_and_gone_after(self):
        for name in RETRIED:
            with self.subTest(name):
                journal = Journal(self.retried[name])
                failures = journal.failures()
                # One notice after every failed load, telling when the next attempt comes.
                self.assertEqual(len(journal.notices), len(failures))
                for (failed, _, _), (shown, (title, text)) in zip(failures, journal.notices):
                    self.assertGreater(shown, failed)
                    self.assertEqual(title, "The terminal cannot be reached")
                    self.assertRegex(text, r"^Trying again at \d{1,2}:\d\d:\d\d\. ")
                # Each load of the terminal takes the notice's place, and after the last none comes back.
                last_reload = journal.reloads[-1][0]
                self.assertLess(journal.notices[-1][0], last_reload)
                self.assertEqual(journal.run.named("Notice")[len(journal.notices):], [])

    def test_keyboard_into_the_frame_once_the_terminal_shows(self):
        for name in RETRIED:
            with self.subTest(name):
                run = self.retried[name]
                journal = Journal(run)
                loaded = journal.ends[-1][0]
                after = [c["m"] for c in run.calls[loaded + 1:]]
                moved = after.index("Controller.MoveFocus")
                self.assertEqual(run.calls[loaded + 1 + moved]["a"], [0], "programmatic")
                self.assertIn("FocusFrame", after[moved:])
                outage, shown = step_indexes(run, "activate")
                self.assertLess(outage, journal.reloads[0][0], "activated during the outage")
                self.assertNotIn("FocusFrame", [c["m"] for c in steps_after(run, outage)])
                self.assertIn("FocusFrame", [c["m"] for c in steps_after(run, shown)])

    def test_own_answers_and_certificates_not_retried(self):
        for name, (outcome, line) in NOT_RETRIED.items():
            with self.subTest(name):
                run = self.not_retried[name]
                self.assertEqual(run.named("Reload"), [])
                self.assertEqual(run.named("Notice"), [])
                self.assertEqual(terminal_lines(run), [line] if line else [])
                activated, = step_indexes(run, "activate")
                focused = "FocusFrame" in [c["m"] for c in steps_after(run, activated)]
                # The keyboard goes into a frame that shows the terminal's page, not the web view's error.
                self.assertEqual(focused, line is None)
                self.assertEqual("FocusFrame" in run.methods()[:activated], line is None)


if __name__ == "__main__":
    web.prepare_prefix()
    try:
        result = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    finally:
        web.prefix.close()
    sys.exit(0 if result.wasSuccessful() else 1)
