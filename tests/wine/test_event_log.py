#!/usr/bin/python3
"""The Application event log under Wine: every error and fatal line of Tolquen.exe's log goes to the
source "Tolquen" with its type, event id and the line as its one string, while standard error stays as
it was; and the release program carries the message table that gives the event viewer its text.

Wine's event log calls keep nothing to read back (ReadEventLogW is a stub there), but its debug
channels report every call: "fixme:advapi" RegisterEventSourceW with the source and ReportEventW with
handle, type, category, id and the number of strings, then "err:eventlog" (error type) or
"warn:eventlog" (warning type) with each string.

  scripts/xvfb.sh 1280x1024x24 python3 test_event_log.py --programs DIRS... --release TOLQUEN_EXE
"""
import argparse
import re
import sys
import unittest

parser = argparse.ArgumentParser()
parser.add_argument("--release", required=True, help="the release Tolquen.exe, which the package carries")
ARGS, rest = parser.parse_known_args()
sys.argv = [sys.argv[0], *rest]

import test_webview as web  # noqa: E402
import test_recovery  # noqa: E402

LOCAL = web.LOCAL
ERROR, WARNING = 0x0001, 0x0002
# The event ids of the kinds, as the help desk's filters know them.
IDS = {"terminal_unreachable": 1, "terminal_reachable": 2, "certificate": 3, "web_process_failed": 4, "fatal": 5,
       "start_up_failed": 6, "other": 7}
WINE_LINE = re.compile(r"^(?:[0-9a-f]{4}:)*(?:fixme|err|warn|trace):")
REGISTERED = re.compile(r'^(?:[0-9a-f]{4}:)*fixme:advapi:RegisterEventSourceW \(\(null\),L"(.*)"\): stub$')
REPORTED = re.compile(r"^((?:[0-9a-f]{4}:)*)fixme:advapi:ReportEventW \(([0-9A-F]+),0x([0-9a-f]{4}),0x([0-9a-f]{4}),"
                      r"0x([0-9a-f]{8}),[0-9A-F]+,0x([0-9a-f]{4}),0x([0-9a-f]{8}),")
STRING = re.compile(r'^((?:[0-9a-f]{4}:)*)(?:err|warn):eventlog:ReportEventW L"(.*)"$')
ESCAPES = re.compile(r"\\(x[0-9a-fA-F]{1,4}|[0-7]{1,3}|.)")


def unescaped(text):
    """A string as Wine's debug output writes it, \\n, \\" and the like, back to itself."""
    def one(match):
        code = match.group(1)
        if code[0] == "x":
            return chr(int(code[1:], 16))
        if code[0].isdigit():
            return chr(int(code, 8))
        return {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)
    return ESCAPES.sub(one, text)


def events(stderr):
    """A run's ReportEventW calls: (type, id, [strings]), each call's strings from its own thread."""
    found, open_calls = [], {}
    for line in stderr.splitlines():
        if reported := REPORTED.match(line):
            thread, _, kind, category, id, count, data = reported.groups()
            open_calls[thread] = [int(kind, 16), int(id, 16), [], int(count, 16), int(category, 16), int(data, 16)]
            found.append(open_calls[thread])
        elif (string := STRING.match(line)) and string.group(1) in open_calls:
            open_calls[string.group(1)][2].append(unescaped(string.group(2)))
    # The category and the raw data are always none; each call has its one string.
    for kind, id, strings, count, category, data in found:
        if (count, category, data, len(strings)) != (1, 0, 0, 1):
            raise AssertionError(f"event {id} with {count} strings, category {category}, {data} bytes: {strings}")
    return [(kind, id, strings[0]) for kind, id, strings, *_ in found]


def program_lines(stderr):
    return [line for line in stderr.replace("\r\n", "\n").split("\n") if line and not WINE_LINE.match(line)]


TRACES = "-all,fixme+advapi,err+eventlog,warn+eventlog"


def traced(name, scenario):
    return web.Run(name, scenario, {"WINEDEBUG": TRACES})


class EventLog(unittest.TestCase):

    def assert_log_in_event_log(self, run, kinds):
        """Every ERR line of standard error, in order, is one error event of its kind's id."""
        lines = [line[len("ERR | "):] for line in program_lines(run.stderr) if line.startswith("ERR | ")]
        self.assertEqual(len(lines), len(kinds), program_lines(run.stderr))
        got = events(run.stderr)
        self.assertEqual([text for _, _, text in got], lines)
        for (kind, id, text), expected in zip(got, kinds):
            self.assertEqual(kind, ERROR, text)
            self.assertIn(id, IDS.values() if expected is None else {IDS[expected]}, text)
        registered = [m.group(1) for m in map(REGISTERED.match, run.stderr.splitlines()) if m]
        self.assertEqual(registered, ["Tolquen"], "the source registered once")

    def test_terminal_unreachable_and_back(self):
        status, name, failing = test_recovery.RETRIED["cannot-connect"]
        run = traced("event-log-outage", test_recovery.retried_scenario(status, failing))
        self.assertEqual(run.exit, 0, run.stderr)
        lines = program_lines(run.stderr)
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(lines[0], f"ERR | Terminal unreachable: {name} (web error status {status}); "
                                   "trying again until it loads")
        self.assertRegex(lines[1], r"^ERR \| Terminal reachable again after 0:00:\d\d$")
        # Their kinds are the ones the terminal controller names for its lines.
        self.assert_log_in_event_log(run, ["terminal_unreachable", "terminal_reachable"])

    def test_web_process_failures(self):
        run = traced("event-log-process", [["process-failed", 2], ["load", LOCAL + "/"], ["complete", 1],
                                           ["process-failed", 1], ["sleep", 100], ["close"]])
        self.assertEqual(run.exit, 0, run.stderr)
        self.assertEqual(program_lines(run.stderr), ["ERR | WebVie2wProcess failed with kind 2",
                                                     "ERR | WebVie2wProcess failed with kind 1",
                                                     "ERR | Terminal page ended (render process exited); "
                                                     "starting it again"])
        # The terminal's page coming back is the terminal controller's line, of the kind it names.
        self.assert_log_in_event_log(run, ["web_process_failed"] * 3)

    def test_fatal_failure(self):
        run = traced("event-log-fatal", [["fail", "WebView.Navigate", "0x80070057"], ["complete", 1], ["close"]])
        self.assertEqual(run.exit, 1)
        lines = program_lines(run.stderr)
        self.assertEqual(lines[:1], ["Error detected in Webview2:"])
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual(events(run.stderr), [(ERROR, IDS["fatal"], "Error detected in Webview2:\n" + lines[1])])

    def test_declined_start(self):
        # No runtime in a prefix of its own: the prompt declined, the entry's line after the run.
        with web.harness.Prefix() as bare:
            process = bare.spawn(web.programs["Tolquen"], env={"WINEDEBUG": TRACES})
            box = bare.wintool(web.programs["wintool"], "msgbox", "cancel")
            self.assertEqual(box.get("title"), "Missing Requirements")
            status, _, err = web.harness.wait(process, what="Tolquen.exe after its prompt was declined")
        self.assertEqual(status, 0)
        self.assertEqual(program_lines(err), ["Error: WebView2 runtime not installed"])
        self.assertEqual(events(err), [(ERROR, IDS["start_up_failed"], "Error: WebView2 runtime not installed")])

    def test_standard_error_unchanged(self):
        # The same run without the traces: only Wine's lines come and go.
        scenario = [["process-failed", 2], ["load", LOCAL + "/"], ["complete", 1], ["close"]]
        plain = web.Run("event-log-plain", scenario)
        with_traces = traced("event-log-traced", scenario)
        self.assertEqual(plain.stderr.replace("\r\n", "\n"), "ERR | WebVie2wProcess failed with kind 2\n")
        self.assertEqual(program_lines(with_traces.stderr), ["ERR | WebVie2wProcess failed with kind 2"])

    def test_release_program_carries_the_message_table(self):
        probe = web.prefix.run(web.programs["message_probe"], web.windows_path(ARGS.release))
        self.assertEqual(probe.returncode, 0, probe.stdout)
        table = dict(line.split("=", 1) for line in probe.stdout.replace("\r\n", "\n").splitlines())
        # Each id shows the event's string as it stands; no entry past the last id.
        self.assertEqual(table, {**{str(id): "a line" for id in IDS.values()},
                                 str(len(IDS) + 1): "none (317)"})


if __name__ == "__main__":
    web.prepare_prefix()
    try:
        result = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    finally:
        web.prefix.close()
    sys.exit(0 if result.wasSuccessful() else 1)
