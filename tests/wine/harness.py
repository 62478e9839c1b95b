"""Wine prefixes for the tests of the Windows programs.

Every test gets a prefix of its own, copied from a template that is made once per Wine version
(wineboot is slow) and set to Windows 10. The registry is written straight into the prefix's
registry files while its wineserver is stopped, which is much faster than running reg.exe.

Every wait has a deadline and fails naming what it waited for (TimedOut, tests/deadline.py). Waits on
work that reports progress (the fake runtime's call log) count from the last progress rather than from
the start, so a busy machine slows them without failing them. TOLQUEN_DEADLINE_SCALE multiplies every
deadline.
"""
import argparse
import contextlib
import fcntl
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(1, str(pathlib.Path(__file__).resolve().parent.parent))  # tests/deadline.py
from deadline import SCALE, TimedOut, wait_until  # noqa: E402

WINE = shutil.which("wine64") or shutil.which("wine")
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
# Shared with the unit tests' prefix: nothing of these programs needs Mono or Gecko.
BASE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# Files that Wine rewrites in place; everything else is linked from the template.
SHARED_DIRS = ("drive_c/windows/system32", "drive_c/windows/syswow64")
# Without a new line in the fake runtime's log for this long a program counts as stuck: twice the
# fake's own wait for an answer (30 s), so that its "Timeout" line, which names the answer it missed,
# comes first.
STALL_SECONDS = 60


def call(command, seconds, what=None, **kwargs):
    """subprocess.run with a deadline, failing with `what` (by default the command's first words)."""
    try:
        return subprocess.run(list(map(str, command)), timeout=seconds * SCALE, **kwargs)
    except subprocess.TimeoutExpired:
        what = what or " ".join(pathlib.Path(str(word)).name for word in command[:2])
        raise TimedOut(f"{what} still running after {seconds * SCALE:g} s") from None


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--programs", nargs="+", required=True, help="folders holding the test programs")
    parser.add_argument("--port", type=int, default=47443)
    return parser.parse_args()


class Programs:
    """Finds the built Windows programs in the folders given on the command line."""

    def __init__(self, folders):
        self.folders = [pathlib.Path(f) for f in folders]

    def fake_runtime(self):
        """The fake WebView2 runtime's client library, when it has been built."""
        return next((f / "EmbeddedBrowserWebView.dll" for f in self.folders
                     if (f / "EmbeddedBrowserWebView.dll").exists()), None)

    def __getitem__(self, name):
        for folder in self.folders:
            path = folder / f"{name}.exe"
            if path.exists():
                return path
        raise FileNotFoundError(name)


def wine_version():
    return call([WINE, "--version"], 60, capture_output=True, text=True).stdout.strip() or "wine"


def try_lock(file):
    try:
        fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def template():
    cache = pathlib.Path(os.environ.get("XDG_CACHE_HOME", pathlib.Path.home() / ".cache")) / "tolquen"
    cache.mkdir(parents=True, exist_ok=True)
    path = cache / ("wine-template-" + "".join(c if c.isalnum() or c in ".-" else "_" for c in wine_version()))
    with open(cache / "wine-template.lock", "w") as lock:
        # Another run may be making it: as long as its own steps may take.
        wait_until(lambda: try_lock(lock), 300, "the Wine template prefix (being made by another run) not ready")
        if not (path / ".ready").exists():
            shutil.rmtree(path, ignore_errors=True)
            env = dict(os.environ, WINEPREFIX=str(path), **BASE_ENV)
            quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            call([WINE, "wineboot", "--init"], 180, "wineboot --init of the template prefix", env=env, **quiet)
            call([WINE, "winecfg", "-v", "win10"], 60, "winecfg -v win10 in the template prefix", env=env, **quiet)
            call([WINESERVER, "-w"], 60, "the template prefix's wineserver ending", env=env)
            (path / ".ready").touch()
    return path


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def reg_value(value):
    if isinstance(value, bytes):
        return "hex:" + ",".join(f"{byte:02x}" for byte in value)
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise TypeError(value)
    if isinstance(value, int):
        return f"dword:{value:08x}"
    return reg_string(value)


class Prefix:
    """A Wine prefix of the test's own, removed again on close."""

    def __init__(self):
        source = template()
        # Beside the template, so that its system folders can be hard links (one file system).
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=source.parent))
        self.path = self.root / "prefix"
        linked = call(["cp", "-al", source, self.path], 120, "linking the template prefix", capture_output=True)
        if linked.returncode != 0:
            shutil.rmtree(self.path, ignore_errors=True)
            call(["cp", "-a", source, self.path], 240, "copying the template prefix", check=True)
        for file in self.path.rglob("*"):
            relative = file.relative_to(self.path).as_posix()
            if file.is_file() and not file.is_symlink() and not relative.startswith(SHARED_DIRS):
                copy = file.with_name(file.name + ".copy")
                shutil.copy2(file, copy)
                os.replace(copy, file)
        self.env = dict(os.environ, WINEPREFIX=str(self.path), **BASE_ENV)
        self.started = False

    def kill(self):
        """Ends every process of the prefix, and its wineserver (the next program starts another)."""
        call([WINESERVER, "-k"], 60, "wineserver -k", env=self.env, capture_output=True)
        call([WINESERVER, "-w"], 60, "the prefix's wineserver ending after -k", env=self.env, capture_output=True)

    def close(self):
        # A failure here is named (printed) but must not hide the test's own.
        with contextlib.suppress(TimedOut):
            self.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def start(self):
        """Keeps the prefix's wineserver up between programs: its first start costs seconds."""
        if not self.started:
            call([WINESERVER, "-p"], 60, "wineserver -p", env=self.env, check=True)
            # The prefix's services start with the first program and keep its standard streams:
            # start them here on nothing, so no test waits on a pipe they hold open.
            call([WINE, "wineboot"], 120, "wineboot starting the prefix's services", env=self.env,
                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.started = True

    def set_registry(self, root, key, values=None, delete=False):
        """Writes `values` (str: REG_SZ, int: REG_DWORD, bytes: REG_BINARY) into the key 'HKLM\\...' or 'HKCU\\...', or
        deletes the key. 'HKLM32\\Software\\...' is the 32-bit view, Software\\Wow6432Node.

        Before the prefix runs the lines go straight into its registry files; afterwards through regedit."""
        if root == "HKLM32":
            root, key = "HKLM", key.replace("Software\\", "Software\\Wow6432Node\\", 1)
        values = values or {}
        value_lines = [f"{reg_string(k) if k else '@'}={reg_value(v)}" for k, v in values.items()]
        if not self.started and not delete:
            name = {"HKLM": "system.reg", "HKCU": "user.reg"}[root]
            lines = [f"\n[{key.replace(chr(92), chr(92) * 2)}] 1700000000", *value_lines]
            with open(self.path / name, "a") as reg:
                reg.write("\n".join(lines) + "\n")
            return
        self.import_registry([(root, key, values, delete)])

    def import_registry(self, changes):
        """Applies (root, key, values, delete) changes in one regedit run."""
        hive = {"HKLM": "HKEY_LOCAL_MACHINE", "HKCU": "HKEY_CURRENT_USER"}
        lines = ["REGEDIT4", ""]
        for root, key, values, delete in changes:
            if root == "HKLM32":
                root, key = "HKLM", key.replace("Software\\", "Software\\Wow6432Node\\", 1)
            lines.append(f"[{'-' if delete else ''}{hive[root]}\\{key}]")
            lines += [f"{reg_string(k) if k else '@'}={reg_value(v)}" for k, v in (values or {}).items()]
            lines.append("")
        script = self.root / "changes.reg"
        script.write_text("\r\n".join(lines) + "\r\n")
        self.start()
        call([WINE, "regedit", "/S", script], 120, "regedit importing registry changes", env=self.env,
             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

    def c_drive(self, windows_path=""):
        """The host path of a C: path of the prefix."""
        relative = windows_path.replace("C:\\", "").replace("\\", "/").lstrip("/")
        return self.path / "drive_c" / relative

    def temp_folder(self):
        """The folder GetTempPath names: %USERPROFILE%\\Temp in Wine's default environment."""
        user = next(u for u in (self.path / "drive_c/users").iterdir() if u.name != "Public")
        return next((f for f in (user / "Temp", user / "AppData/Local/Temp") if f.is_dir()), user / "Temp")

    # Standard streams go to files, not pipes: Wine's helper processes (conhost, services) inherit
    # them and would hold a pipe open long after the program has ended.
    def _streams(self):
        self.runs = getattr(self, "runs", 0) + 1
        out = open(self.root / f"out-{self.runs}.txt", "w+", encoding="utf-8", errors="replace")
        err = open(self.root / f"err-{self.runs}.txt", "w+", encoding="utf-8", errors="replace")
        return out, err

    def spawn(self, program, *args, env=None):
        """Starts a program of the prefix, with `env` added to the prefix's environment."""
        self.start()
        out, err = self._streams()
        process = subprocess.Popen([WINE, str(program), *map(str, args)], env=dict(self.env, **(env or {})),
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        process.streams = (out, err)
        process.prefix = self
        return process

    def run(self, program, *args, timeout=120):
        process = self.spawn(program, *args)
        status, out, err = wait(process, timeout)
        return subprocess.CompletedProcess(process.args, status, out, err)

    def wintool(self, wintool, waits_for, *args, seconds=60):
        """wintool's fields once what it waits for ("window", or "msgbox" with the button to press)
        shows; fails naming it when it does not within `seconds`."""
        found = fields(self.run(wintool, waits_for, *args, int(seconds * SCALE * 1000), timeout=seconds + 60).stdout)
        if "none" in (found.get("window"), found.get("box")):
            shown = "the Tolquen window" if waits_for == "window" else f"a message box (to press {args[0]})"
            raise TimedOut(f"{shown} not shown within {seconds * SCALE:g} s")
        return found

    def install_runtime(self, version, root="HKLM32", channel="{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
                        with_library=True, folder=None, library_from=None):
        """Registers an installed WebView2 runtime in the prefix, with its client library: a copy of
        `library_from` (the fake runtime) or else an empty file, which only the lookup accepts."""
        folder = folder or f"C:\\runtimes\\{channel}\\{version}"
        if with_library:
            library = self.c_drive(folder) / "EBWebView/x64/EmbeddedBrowserWebView.dll"
            library.parent.mkdir(parents=True, exist_ok=True)
            if library_from:
                shutil.copy(library_from, library)
            else:
                library.touch()
        self.set_registry(root, f"Software\\Microsoft\\EdgeUpdate\\ClientState\\{channel}", {"EBWebView": folder})
        return folder


def fields(output):
    """The "key=value" lines of wintool's output."""
    result = {}
    for line in output.splitlines():
        key, _, value = line.partition("=")
        result[key.strip()] = value.rstrip("\r")
    return result


def log_summary(path):
    """What the fake runtime's call log says about where a run stands: the last sample's counts, the
    waits it gave up ("Timeout") and its last lines."""
    try:
        lines = [line for line in path.read_text(encoding="utf-8", errors="replace").splitlines() if line.strip()]
    except OSError:
        return "the fake runtime's log is missing"
    if not lines:
        return "the fake runtime's log is empty"
    calls = []
    for line in lines:
        with contextlib.suppress(ValueError):
            calls.append(json.loads(line))
    parts = []
    sample = next((c["a"] for c in reversed(calls) if c.get("m") == "Sample"), None)
    if sample:
        parts.append(f"last sample: {sample.get('requests')} requests answered, {sample.get('messages')} calls sent")
    timeouts = [c.get("a") for c in calls if c.get("m") == "Timeout"]
    if timeouts:
        parts.append(f"the fake runtime's timeouts: {json.dumps(timeouts)[:2000]}")
    parts.append(f"{len(lines)} log lines, the last: " + " | ".join(line[:300] for line in lines[-3:]))
    return "; ".join(parts)


def wait(process, seconds=60, what=None, log=None, total=None):
    """Waits for a spawned program; its exit status, standard output and standard error. With `log`
    (the fake runtime's call log) the deadline counts from the last line written there, with `total`
    seconds in all. Past a deadline the prefix's programs are ended and the failure names `what`
    (by default the program), where the log stood, and the end of its standard error."""
    what = what or f"{pathlib.Path(process.args[1]).name} {' '.join(process.args[2:])}".strip()

    def detail():
        error = pathlib.Path(process.streams[1].name).read_text(errors="replace")[-500:]
        return (f"{log_summary(log)}; " if log else "") + f"standard error ends: {error!r}"

    try:
        wait_until(lambda: process.poll() is not None, seconds, f"{what} did not end",
                   progress=(lambda: log.stat().st_size if log.exists() else -1) if log else None,
                   total=total, detail=detail, step=0.2)
    except TimedOut:
        with contextlib.suppress(TimedOut, subprocess.TimeoutExpired):
            process.prefix.kill()
            process.wait(timeout=30)
        raise
    texts = []
    for stream in process.streams:
        stream.seek(0)
        texts.append(stream.read())
        stream.close()
    return process.returncode, texts[0], texts[1]


class Checks:
    """Collects named checks, prints each, and sets the exit status of the test."""

    def __init__(self):
        self.failed = 0

    def __call__(self, held, name, detail=""):
        print(("ok   " if held else "FAIL ") + name + ("" if held else f": {detail}"), flush=True)
        self.failed += 0 if held else 1

    def equal(self, actual, expected, name):
        self(actual == expected, name, f"expected {expected!r}, got {actual!r}")

    def finish(self):
        sys.exit(1 if self.failed else 0)


def trunc_half(value):
    """value / 2 with the fraction dropped towards zero, as the shell computes it."""
    return int(value / 2)


@contextlib.contextmanager
def timed(name):
    start = time.monotonic()
    yield
    print(f"     ({name}: {time.monotonic() - start:.1f}s)", flush=True)


def interrupt(process):
    with contextlib.suppress(ProcessLookupError):
        os.kill(process.pid, signal.SIGINT)
