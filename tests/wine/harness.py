"""Wine prefixes for the tests of the Windows programs.

Every test gets a prefix of its own, copied from a template that is made once per Wine version
(wineboot is slow) and set to Windows 10. The registry is written straight into the prefix's
registry files while its wineserver is stopped, which is much faster than running reg.exe.
"""
import argparse
import contextlib
import fcntl
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINE = shutil.which("wine64") or shutil.which("wine")
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
# Shared with the unit tests' prefix: nothing of these programs needs Mono or Gecko.
BASE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
# Files that Wine rewrites in place; everything else is linked from the template.
SHARED_DIRS = ("drive_c/windows/system32", "drive_c/windows/syswow64")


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
    return subprocess.run([WINE, "--version"], capture_output=True, text=True).stdout.strip() or "wine"


def template():
    cache = pathlib.Path(os.environ.get("XDG_CACHE_HOME", pathlib.Path.home() / ".cache")) / "tolquen"
    cache.mkdir(parents=True, exist_ok=True)
    path = cache / ("wine-template-" + "".join(c if c.isalnum() or c in ".-" else "_" for c in wine_version()))
    with open(cache / "wine-template.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not (path / ".ready").exists():
            shutil.rmtree(path, ignore_errors=True)
            env = dict(os.environ, WINEPREFIX=str(path), **BASE_ENV)
            quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
            subprocess.run([WINE, "wineboot", "--init"], env=env, **quiet)
            subprocess.run([WINE, "winecfg", "-v", "win10"], env=env, **quiet)
            subprocess.run([WINESERVER, "-w"], env=env)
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
        if subprocess.run(["cp", "-al", str(source), str(self.path)], capture_output=True).returncode != 0:
            shutil.rmtree(self.path, ignore_errors=True)
            subprocess.run(["cp", "-a", str(source), str(self.path)], check=True)
        for file in self.path.rglob("*"):
            relative = file.relative_to(self.path).as_posix()
            if file.is_file() and not file.is_symlink() and not relative.startswith(SHARED_DIRS):
                copy = file.with_name(file.name + ".copy")
                shutil.copy2(file, copy)
                os.replace(copy, file)
        self.env = dict(os.environ, WINEPREFIX=str(self.path), **BASE_ENV)
        self.started = False

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def start(self):
        """Keeps the prefix's wineserver up between programs: its first start costs seconds."""
        if not self.started:
            subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
            # The prefix's services start with the first program and keep its standard streams:
            # start them here on nothing, so no test waits on a pipe they hold open.
            subprocess.run([WINE, "wineboot"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        subprocess.run([WINE, "regedit", "/S", str(script)], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)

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
        out = open(self.root / f"out-{self.runs}.txt", "w+")
        err = open(self.root / f"err-{self.runs}.txt", "w+")
        return out, err

    def spawn(self, program, *args):
        self.start()
        out, err = self._streams()
        process = subprocess.Popen([WINE, str(program), *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err)
        process.streams = (out, err)
        return process

    def run(self, program, *args, timeout=120):
        process = self.spawn(program, *args)
        status, out, err = wait(process, timeout)
        return subprocess.CompletedProcess(process.args, status, out, err)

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


def wait(process, timeout=60):
    """Waits for a spawned program; its exit status, standard output and standard error."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError(f"{process.args} still running after {timeout}s")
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
