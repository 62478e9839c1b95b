"""End-to-end figures of the Linux program, under Xvfb, with the terminal on loopback:
time from start to the window shown, resident memory, and the bridge round trip from a page's call
to its resolved promise over 10,000 sequential calls (p50, p99, calls per second).

  scripts/xvfb.sh 1280x1024x24 python3 e2e_bench.py --program EXE --port N --out FILE
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_linux"))
from terminal_server import TerminalServer  # noqa: E402


def visible(name):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def group_rss_kib(pgid):
    """Resident memory of the whole process group: the shell and WebKit's processes."""
    total = 0
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getpgid(int(entry)) == pgid:
                    total += rss_kib(int(entry))
            except (OSError, ValueError):
                pass
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    figures = {"startup_to_window_ms": [], "bridge": []}
    for _ in range(args.runs):
        with TerminalServer(args.port) as recorder, tempfile.TemporaryDirectory() as data:
            env = dict(os.environ, XDG_DATA_HOME=data)
            start = time.monotonic()
            program = subprocess.Popen([args.program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=env, start_new_session=True)
            try:
                deadline = start + 120
                while not visible("Tolquen") and time.monotonic() < deadline:
                    time.sleep(0.005)
                figures["startup_to_window_ms"].append(round((time.monotonic() - start) * 1000, 1))
                bridge = recorder.wait_report("bridge", 600)
                figures["bridge"].append(bridge)
                figures["shell_rss_kib"] = rss_kib(program.pid)
                figures["all_processes_rss_kib"] = group_rss_kib(program.pid)
            finally:
                os.killpg(program.pid, 15)
                program.wait(timeout=30)

    with open(args.out, "w") as f:
        json.dump(figures, f, indent=1)
    print(json.dumps(figures, indent=1))


if __name__ == "__main__":
    main()
