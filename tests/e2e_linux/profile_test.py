"""End-to-end tests of copies of the Linux program on one profile: the first owns the profile and runs
every later copy's window on its own web context, so the copies read each other's storage while they
run, and nothing one wrote is lost whichever ends, crashes or starts again first. The real executables
under openbox on an X display (Xvfb), the terminal played by the recording server on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 profile_test.py --shell EXE --port N

Needs openbox and xdotool (scripts/setup.sh installs them).
"""

import itertools
import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
from deadline import wait_until  # noqa: E402
from desktop import Desktop  # noqa: E402
from e2e_test import INTERRUPT_LINES, STARTUP_TIMEOUT, Program, close_window, session, visible_windows  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

ARGS = None

# Each window of the terminal greets the server under a name of its own, then carries out the
# commands the test leaves for that name ("<number> set <key> <value>" or "<number> get <key>") and
# reports what its storage holds for the key afterwards.
STORAGE_PAGE = """<!DOCTYPE html><html><head><title>Storage</title></head><body><p>storage</p><script>
const name = Math.random().toString(36).slice(2);
const report = (what, value) => fetch("/report/" + what, { method: "POST", body: JSON.stringify(value) });
report("hello-" + name, { name });
let last = 0;
setInterval(async () => {
  const command = (await (await fetch("/control/" + name)).text()).split(" ");
  const number = Number(command[0]);
  if (!number || number <= last) return;
  last = number;
  if (command[1] === "set") localStorage.setItem(command[2], command[3]);
  report("done-" + name + "-" + number, { value: localStorage.getItem(command[2]) });
}, 50);
</script></body></html>
"""

NUMBERS = itertools.count(1)
# How long a write is given before the owner and WebKit's processes with it are killed: past the
# half second WebKit holds storage writes before it writes them to the profile.
OWNER_FLUSH_WAIT = 1.5


class Terminal:
    """The windows of the storage page, each known by the name it greeted with."""

    def __init__(self, recorder):
        self.recorder = recorder
        self.known = set()

    def new_window(self, program, what):
        """The name of a window that greeted since the last call: `program`'s, opened anew."""
        def greeted(recorder):
            names = {n[len("hello-"):] for n in recorder.reports if n.startswith("hello-")}
            return next(iter(names - self.known), None)

        name = self.recorder.wait_for(greeted, STARTUP_TIMEOUT, f"{what}: no window of the terminal greeted",
                                      detail=program.detail)
        self.known.add(name)
        return name

    def ask(self, name, command, program):
        number = next(NUMBERS)
        with self.recorder.lock:
            self.recorder.controls[name] = f"{number} {command}"
        return self.recorder.wait_report(f"done-{name}-{number}", 30, detail=program.detail)["value"]


class ProfileTest(e2e_test.E2E):
    def setUp(self):
        super().setUp()
        # A runtime folder of the test's own, as a login gives one: the owner's socket goes there.
        self.runtime = tempfile.TemporaryDirectory(prefix="tolquen-runtime-")
        os.chmod(self.runtime.name, 0o700)
        self.saved_runtime = os.environ.get("XDG_RUNTIME_DIR")
        os.environ["XDG_RUNTIME_DIR"] = self.runtime.name
        self.desktop = Desktop()
        self.desktop.__enter__()

    def tearDown(self):
        super().tearDown()
        self.desktop.__exit__(None, None, None)
        if self.saved_runtime is None:
            os.environ.pop("XDG_RUNTIME_DIR", None)
        else:
            os.environ["XDG_RUNTIME_DIR"] = self.saved_runtime
        self.runtime.cleanup()

    def fresh_profile(self):
        """A data folder of its own for the programs started from now on."""
        self.addCleanup(self.data.cleanup)
        self.data = tempfile.TemporaryDirectory(prefix="tolquen-e2e-")

    def start_pair(self, terminal):
        """Copies A (the owner) and B (its guest) on one profile, and the names of their windows."""
        a = self.start(ARGS.shell)
        name_a = terminal.new_window(a, "A")
        before = {a.window()}
        b = self.start(ARGS.shell)
        name_b = terminal.new_window(b, "B")
        window_b = wait_until(lambda: next(iter(set(visible_windows("Tolquen")) - before), None), 30,
                              "B's window not shown beside A's", detail=b.detail)
        # One web context for both: B's process runs no WebKit of its own.
        self.assertEqual([pid for pid, _ in session(b.process.pid)], [b.process.pid])
        return a, name_a, b, name_b, window_b

    def end(self, program, number=signal.SIGINT):
        program.signal(number)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.error_output(), INTERRUPT_LINES)

    def test_two_copies_read_each_others_writes_and_end_in_either_order(self):
        for first, number in (("owner", signal.SIGINT), ("guest", signal.SIGINT), ("guest", signal.SIGTERM)):
            with self.subTest(ends_first=first, signal=number.name), \
                    TerminalServer(ARGS.port, page=STORAGE_PAGE) as recorder:
                self.fresh_profile()
                terminal = Terminal(recorder)
                a, name_a, b, name_b, _ = self.start_pair(terminal)
                self.assertEqual(terminal.ask(name_b, "set from-b " + first, b), first)
                self.assertEqual(terminal.ask(name_a, "get from-b", a), first)
                self.assertEqual(terminal.ask(name_a, "set from-a " + first, a), first)
                self.assertEqual(terminal.ask(name_b, "get from-a", b), first)
                if first == "owner":
                    # B runs on as the owner; its window opens again (the page loads anew).
                    self.end(a)
                    name_b = terminal.new_window(b, "B after A ended")
                    self.assertEqual(terminal.ask(name_b, "get from-a", b), first)
                    self.end(b)
                else:
                    # Ctrl+C (or a termination) to the guest ends the guest's window alone.
                    self.end(b, number)
                    self.assertEqual(terminal.ask(name_a, "get from-b", a), first)
                    self.assertEqual(len(visible_windows("Tolquen")), 1)
                    self.end(a)
                again = self.start(ARGS.shell)
                name = terminal.new_window(again, "the next start")
                self.assertEqual(terminal.ask(name, "get from-a", again), first)
                self.assertEqual(terminal.ask(name, "get from-b", again), first)
                self.end(again)

    def test_when_the_owner_ends_its_guests_elect_a_new_owner_among_them(self):
        with TerminalServer(ARGS.port, page=STORAGE_PAGE) as recorder:
            terminal = Terminal(recorder)
            a, _, b, name_b, _ = self.start_pair(terminal)
            c = self.start(ARGS.shell)
            terminal.new_window(c, "C")
            self.assertEqual(terminal.ask(name_b, "set from-b b", b), "b")
            self.end(a)
            names = {program: terminal.new_window(program, "a window after the owner ended") for program in (b, c)}
            # Whichever greeted first, each copy has one window again and reads the same storage.
            self.assertEqual({terminal.ask(name, "get from-b", b) for name in names.values()}, {"b"})
            with_webkit = [p for p in (b, c) if len(session(p.process.pid)) > 1]
            self.assertEqual(len(with_webkit), 1, "not exactly one new owner")
            for program in (b, c):
                self.end(program)

    def test_closing_a_guests_window_ends_that_guest_alone(self):
        with TerminalServer(ARGS.port, page=STORAGE_PAGE) as recorder:
            terminal = Terminal(recorder)
            a, name_a, b, _, window_b = self.start_pair(terminal)
            close_window(window_b)
            self.assertEqual(b.wait(), 0)
            self.assertEqual(b.error_output(), "")
            self.assertEqual(terminal.ask(name_a, "set still yes", a), "yes")
            self.end(a)

    def test_a_killed_copy_loses_nothing_the_other_wrote(self):
        # The owner alone killed: WebKit's processes outlive it and keep every write. The owner with
        # its WebKit processes (its whole process group): WebKit keeps storage writes in memory for
        # about half a second before it writes them to the profile, and loses younger ones (measured:
        # lost at 0.5 s, kept from 0.55 s on), so this case waits past that first.
        cases = [("guest", "process", 0.0), ("owner", "process", 0.0), ("owner", "process group", OWNER_FLUSH_WAIT)]
        for victim, what, delay in cases:
            with self.subTest(killed=f"the {victim}'s {what}"), \
                    TerminalServer(ARGS.port, page=STORAGE_PAGE) as recorder:
                self.fresh_profile()
                terminal = Terminal(recorder)
                a, name_a, b, name_b, _ = self.start_pair(terminal)
                survivor, name, killed = (b, name_b, a) if victim == "owner" else (a, name_a, b)
                self.assertEqual(terminal.ask(name, "set survivor " + victim, survivor), victim)
                time.sleep(delay)
                if what == "process group":
                    os.killpg(killed.process.pid, signal.SIGKILL)
                else:
                    os.kill(killed.process.pid, signal.SIGKILL)
                killed.wait()
                if victim == "owner":
                    name = terminal.new_window(survivor, "the survivor's window after the owner's crash")
                self.assertEqual(terminal.ask(name, "get survivor", survivor), victim)
                self.end(survivor)

    def test_a_socket_folder_that_others_can_reach_is_refused(self):
        folder = os.path.join(self.runtime.name, "tolquen")
        os.mkdir(folder)
        os.chmod(folder, 0o755)
        program = self.start(ARGS.shell)
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.error_output(),
                         f"Error: cannot share the profile: {folder} is not a folder of the user's own, closed to "
                         "others (mode 0700)\n")

    def test_a_copy_on_another_profile_runs_its_own_web_context(self):
        with TerminalServer(ARGS.port, page=STORAGE_PAGE) as recorder:
            terminal = Terminal(recorder)
            a = self.start(ARGS.shell)
            name_a = terminal.new_window(a, "A")
            self.assertEqual(terminal.ask(name_a, "set mine a", a), "a")
            other_data = tempfile.TemporaryDirectory(prefix="tolquen-e2e-other-")
            self.addCleanup(other_data.cleanup)
            # No runtime folder either: that one's socket lives in its own profile.
            del os.environ["XDG_RUNTIME_DIR"]
            other = Program(ARGS.shell, other_data.name, self.reports.name)
            self.programs.append(other)
            name_other = terminal.new_window(other, "the copy on another profile")
            self.assertTrue(len(session(other.process.pid)) > 1, "no WebKit process of its own")
            self.assertEqual(terminal.ask(name_other, "get mine", other), None)
            self.assertTrue(os.path.isdir(os.path.join(other_data.name, os.path.basename(ARGS.shell), "handover")))
            self.end(other)
            self.assertEqual(terminal.ask(name_a, "get mine", a), "a")
            self.end(a)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
