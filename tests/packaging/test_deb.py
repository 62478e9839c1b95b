"""The Debian package: built by CPack from this build tree, checked by lintian, installed with apt-get,
run from PATH under the test's display, removed again. Installing needs root (CI runs as root);
elsewhere the test reports itself skipped.

  scripts/xvfb.sh 1280x1024x24 python3 test_deb.py --build BUILD_DIR --version X.Y.Z
"""
import argparse
import fcntl
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
INTERRUPT_LINES = "\nCtrl+C detected. Shutting down...\n"
# Installed files that removal must take away again.
INSTALLED = {
    "/usr/lib/tolquen/Tolquen": "file",
    "/usr/lib/tolquen/tolquen-web-extensions/libtolquen-web-extension.so": "file",
    "/usr/bin/tolquen": "../lib/tolquen/Tolquen",
    "/usr/share/applications/tolquen.desktop": "file",
    "/usr/share/icons/hicolor/256x256/apps/tolquen.png": "file",
    "/usr/share/doc/tolquen/copyright": "file",
}

parser = argparse.ArgumentParser()
parser.add_argument("--build", required=True)
parser.add_argument("--version", required=True)
args = parser.parse_args()
failed = []


def check(held, name, detail=""):
    print(("ok   " if held else "FAIL ") + name + ("" if held else f": {detail}"), flush=True)
    if not held:
        failed.append(name)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def apt_get(*arguments):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-y", "-o", "DPkg::Lock::Timeout=600", *arguments], env=env)


def package_state():
    return run(["dpkg-query", "-W", "-f", "${Status} ${Version}", "tolquen"]).stdout.strip()


def wait_for_window(timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = run(["xdotool", "search", "--onlyvisible", "--name", "^Tolquen$"]).stdout.split()
        if found:
            return found
        time.sleep(0.2)
    return []


if os.geteuid() != 0:
    print("skipped: installing a package needs root")
    sys.exit(SKIPPED)

with tempfile.TemporaryDirectory(prefix="tolquen-deb-") as work:
    work = pathlib.Path(work)
    built = run(["cpack", "--config", str(pathlib.Path(args.build) / "CPackConfig.cmake"), "-B", str(work)])
    packages = sorted(work.glob("tolquen_*.deb"))
    check(built.returncode == 0 and len(packages) == 1, "cpack builds one package", built.stdout + built.stderr)
    if failed:
        sys.exit(1)
    deb = packages[0]
    check(deb.name == f"tolquen_{args.version}_amd64.deb", "named with the build's version", deb.name)

    fields = {key: run(["dpkg-deb", "-f", str(deb), key]).stdout.strip() for key in ("Version", "Depends")}
    check(fields["Version"] == args.version, "control version is the build's", fields["Version"])
    for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libc6"):
        check(library in fields["Depends"], f"depends on {library} (from the libraries)", fields["Depends"])
    listing = run(["dpkg-deb", "-c", str(deb)]).stdout
    for path, kind in INSTALLED.items():
        expected = f".{path} -> {kind}" if kind != "file" else f".{path}\n"
        check(expected in listing + "\n", f"package holds {path}", listing)

    lint = run(["lintian", "--tag-display-limit", "0", str(deb)])
    print(lint.stdout, end="")
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    check(lint.returncode == 0 and not errors, "lintian reports no error", "\n".join(errors) or lint.stderr)

    # One package database for the machine: test runs of several build trees take turns.
    with open("/tmp/tolquen-deb-test.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        installed = apt_get("install", "--no-install-recommends", str(deb))
        check(installed.returncode == 0, "apt-get install", installed.stdout + installed.stderr)
        check(package_state() == f"install ok installed {args.version}", "installed at the build's version",
              package_state())
        check(shutil.which("tolquen") == "/usr/bin/tolquen", "launcher on PATH", shutil.which("tolquen"))
        check(os.path.realpath("/usr/bin/tolquen") == "/usr/lib/tolquen/Tolquen", "launcher is the program")

        data = work / "data"
        data.mkdir()
        env = dict(os.environ, XDG_DATA_HOME=str(data))
        with open(work / "stderr.txt", "w+") as stderr:
            program = subprocess.Popen(["tolquen"], stdout=subprocess.DEVNULL, stderr=stderr, env=env,
                                       start_new_session=True)
            try:
                check(wait_for_window(120) != [], "the installed program shows its window")
                os.killpg(program.pid, signal.SIGINT)
                status = program.wait(timeout=30)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait()
            stderr.seek(0)
            check(status == 0, "SIGINT ends it with status 0", status)
            written = stderr.read()
            # The installed program frames the operator's terminal, which a test machine cannot reach:
            # the one line that says so is expected, nothing else besides the interrupt message.
            others = "".join(line for line in written.splitlines(keepends=True)
                             if "Terminal unreachable: " not in line)
            check(others == INTERRUPT_LINES, "it writes the interrupt message alone", written)
        check((data / "Tolquen").is_dir(), "its profile lives in the user's data folder")

        removed = apt_get("remove", "tolquen")
        check(removed.returncode == 0, "apt-get remove", removed.stdout + removed.stderr)
        state = package_state()
        check(not state.startswith("install"), "no longer installed", state)
        left = [path for path in [*INSTALLED, "/usr/lib/tolquen"] if os.path.lexists(path)]
        check(left == [], "removal leaves none of its files", left)

sys.exit(1 if failed else 0)
