"""End-to-end tests of what the systemd journal gets of the program: every error line of its log, with
the journal's fields, through the journal's native protocol. The test binds a datagram socket of its
own and names it in TOLQUEN_JOURNAL_SOCKET, so no journal of the machine is needed or touched.

  scripts/xvfb.sh 1280x1024x24 python3 journal_test.py --shell EXE --port N
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
import sanitizers  # noqa: E402
from deadline import seconds, wait_until  # noqa: E402
from e2e_test import INTERRUPT_LINES, STARTUP_TIMEOUT, WEB_PROCESS_KILLED_LINES, children  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

ARGS = None
KINDS = {"terminal_unreachable", "terminal_reachable", "certificate", "web_process_failed", "fatal",
         "start_up_failed", "other"}


def journal_fields(datagram):
    """The fields of one datagram of the native protocol: "NAME=value\\n", or "NAME\\n", the value's
    length as 64-bit little endian, the value and "\\n". Fails on anything else."""
    fields, at = {}, 0
    while at < len(datagram):
        end = datagram.index(b"\n", at)
        line = datagram[at:end]
        if b"=" in line:
            name, _, value = line.partition(b"=")
            at = end + 1
        else:
            name = line
            size = int.from_bytes(datagram[end + 1:end + 9], "little")
            value = datagram[end + 9:end + 9 + size]
            if len(value) != size or datagram[end + 9 + size:end + 10 + size] != b"\n":
                raise ValueError(f"a field of {size} bytes without its line end: {datagram!r}")
            at = end + 10 + size
        if name.decode() in fields:
            raise ValueError(f"field {name!r} twice: {datagram!r}")
        fields[name.decode()] = value.decode()
    return fields


class Journal:
    """A datagram socket standing in for the journal's, keeping every datagram it receives."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "journal.socket")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.datagrams = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.receive, daemon=True)
        self.thread.start()

    def receive(self):
        while True:
            try:
                data = self.socket.recv(1 << 20)
            except OSError:
                return
            with self.lock:
                self.datagrams.append(data)

    def records(self):
        with self.lock:
            return [journal_fields(d) for d in self.datagrams]

    def wait_records(self, count, detail=None):
        return wait_until(lambda: len(self.records()) >= count and self.records(), 10,
                          f"{count} datagrams not received by the test's journal socket", detail=detail)

    def close(self):
        self.socket.close()


def log_lines(error_output):
    """The log's error and fatal lines of the program's standard error, without their tags."""
    return re.findall(r"^(?:ERR|FAT) \| ([^\n]*)$", error_output, re.MULTILINE)


class JournalTest(e2e_test.E2E):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory(prefix="tolquen-journal-")
        self.journal = Journal(self.folder.name)
        os.environ["TOLQUEN_JOURNAL_SOCKET"] = self.journal.path

    def tearDown(self):
        os.environ.pop("TOLQUEN_JOURNAL_SOCKET", None)
        super().tearDown()
        self.journal.close()
        self.folder.cleanup()

    def assert_journal_has_the_log(self, program, kinds):
        """Each error line of the program's log came to the journal once, in order, with its fields and
        the kind given for it (None: any kind)."""
        lines = log_lines(program.error_output())
        self.assertEqual(len(lines), len(kinds), program.error_output())
        records = self.journal.wait_records(len(lines), program.detail)
        self.assertEqual([r.get("MESSAGE") for r in records], lines)
        for record, kind in zip(records, kinds):
            self.assertEqual(set(record), {"MESSAGE", "PRIORITY", "SYSLOG_IDENTIFIER", "TOLQUEN_EVENT"}, record)
            self.assertEqual((record["PRIORITY"], record["SYSLOG_IDENTIFIER"]), ("3", "Tolquen"), record)
            self.assertIn(record["TOLQUEN_EVENT"], KINDS if kind is None else {kind}, record)

    def failed_start(self):
        """A run without a display: the entry's "Error: " line, and the status 0 of a failed start."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_DATA_HOME"] = self.data.name
        env = sanitizers.environment(env, self.reports.name)
        return subprocess.run([os.path.abspath(ARGS.shell)], env=env, capture_output=True, text=True,
                              timeout=seconds(30))

    def test_a_failed_start(self):
        result = self.failed_start()
        self.assertEqual((result.returncode, result.stderr), (0, "Error: cannot open the display\n"))
        self.assertEqual(self.journal.wait_records(1), [{
            "MESSAGE": "Error: cannot open the display", "PRIORITY": "3", "SYSLOG_IDENTIFIER": "Tolquen",
            "TOLQUEN_EVENT": "start_up_failed"}])

    def test_without_a_journal_socket_nothing_changes(self):
        # Nothing at the path, a file that is no socket, a socket no one reads any more.
        stale = os.path.join(self.folder.name, "stale.socket")
        closed = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        closed.bind(stale)
        closed.close()
        plain = os.path.join(self.folder.name, "plain")
        open(plain, "w").close()
        for path in (os.path.join(self.folder.name, "missing"), plain, stale):
            with self.subTest(path=os.path.basename(path)):
                os.environ["TOLQUEN_JOURNAL_SOCKET"] = path
                result = self.failed_start()
                self.assertEqual((result.returncode, result.stderr), (0, "Error: cannot open the display\n"))
        self.assertEqual(self.journal.records(), [])

    def test_the_terminal_unreachable(self):
        # Nothing listens on the terminal's port.
        program = self.start(ARGS.shell)
        program.window()
        wait_until(lambda: log_lines(program.error_output()), 30, "no outage line in the log", detail=program.detail)
        program.signal(signal.SIGTERM)
        self.assertEqual(program.wait(), 0)
        self.assertTrue(program.error_output().endswith(INTERRUPT_LINES), program.detail())
        self.assertRegex(log_lines(program.error_output())[0], r"\ATerminal unreachable: cannot connect ")
        # The kind is the one the terminal controller names for its line.
        self.assert_journal_has_the_log(program, ["terminal_unreachable"])

    def test_a_web_process_that_ended(self):
        with TerminalServer(ARGS.port, terminal_delay=30.0) as recorder:
            program = self.start(ARGS.shell)
            recorder.wait_request("/animal/taquilla", STARTUP_TIMEOUT, program.detail)
            web = [pid for pid, name in children(program.process.pid) if name.startswith("WebKitWebProces")]
            self.assertTrue(web, children(program.process.pid))
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            program.window(10, "the Tolquen window not shown after the web process ended")
            program.signal(signal.SIGINT)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(program.error_output(), WEB_PROCESS_KILLED_LINES + INTERRUPT_LINES)
            # The terminal's page coming back is the terminal controller's line, of the kind it names.
            self.assert_journal_has_the_log(program, ["web_process_failed"] * 2)


if __name__ == "__main__":
    ARGS, argv = e2e_test.suite_options("--shell")
    unittest.main(argv=argv, verbosity=2)
