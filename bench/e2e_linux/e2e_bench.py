"""End-to-end figures of the Linux program against the floor, a minimal WebKitGTK program doing the
same page work, under one X server, with the terminal on loopback. The floor runs both ways WebKitGTK
draws: at its default (GL compositing) and drawing on the CPU, both with the variables the program
sets in its own environment (PROGRAM_ENV). Rounds interleave the three (the order turns each round),
so all see the same load on a shared machine; each figure is reported absolute and as the program's
ratio to the stronger floor of the same round (the faster, or the smaller), as the median over the
rounds; the targets on those ratios are report.py's.

Per run: start to the window shown, to the start page painted and to the terminal painted in it (all
found by screen capture), the engine's own start-up marks, when WebKit's processes appeared and when
the terminal was requested, 10,000 sequential bridge calls (calls per second, p50, p99), a burst of
10,000 calls made at once, and the resident memory of all the program's processes.

  scripts/xvfb.sh 1280x1024x24 python3 e2e_bench.py --program EXE --floor EXE --page PAGE --port N --out F
"""

import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e_linux"))
sys.path.insert(1, os.path.join(HERE, "..", "..", "tests"))  # tests/deadline.py
from deadline import seconds, wait_until  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

# The page's colours: the start page's white body and the terminal's background. The window shows the
# web view's background (27, 38, 54) until the page paints.
START_PAGE = (255, 255, 255)
TERMINAL = (0xF4, 0xF1, 0xE8)

# The figures where more is better; for every other one less is (time, memory).
MORE_IS_BETTER = {"calls_per_second"}

# The floors, each with its command's arguments before the page.
FLOORS = {"floor_gl": [], "floor_cpu": ["--cpu"]}

# What the program sets in its own environment before WebKit starts (shell/gtk/backend.cpp), which its
# web processes inherit. A bare program could set the same, so the floors have it too: without it they
# start about 45-60 ms later, for reasons that are not the program's own work.
PROGRAM_ENV = {"GDK_GL": "disable", "WEBKIT_DISABLE_DMABUF_RENDERER": "1", "GALLIUM_DRIVER": "softpipe"}

class Screen:
    """Samples rows of the root window through Xlib: cheap enough to poll every few milliseconds."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        for name in ("XDisplayWidth", "XDisplayHeight"):
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = x.XDefaultRootWindow(self.display)
        self.width = x.XDisplayWidth(self.display, 0)
        self.height = x.XDisplayHeight(self.display, 0)

    def sample(self):
        """Counts of (page pixels, terminal pixels, other non-black pixels) on three rows, every 8th
        pixel; the terminal's count is part of the page's."""
        page = terminal = other = 0
        for fraction in (0.3, 0.5, 0.7):
            image = self.x.XGetImage(self.display, self.root, 0, int(self.height * fraction), self.width, 1,
                                     0xFFFFFFFF, 2)
            for column in range(0, self.width, 8):
                pixel = self.x.XGetPixel(image, column, 0)
                rgb = ((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF)
                if rgb == TERMINAL:
                    terminal += 1
                    page += 1
                elif rgb == START_PAGE:
                    page += 1
                elif rgb != (0, 0, 0):
                    other += 1
            self.x.XDestroyImage(image)
        return page, terminal, other


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def group_pids(pgid):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getpgid(int(entry)) == pgid:
                    pids.append(int(entry))
            except OSError:
                pass
    return pids


def children(pid):
    """Direct children of every thread of pid."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found.extend(int(c) for c in f.read().split())
    except OSError:
        pass
    return found


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def missing(figures, what):
    """Notes in the run's figures, and at once, what did not come in time."""
    figures.setdefault("missing", []).append(what)
    print(f"missing: {what}", file=sys.stderr, flush=True)


def wait_report(recorder, name, program, timeout, figures):
    """The page's report; None, noted by name, when it does not come in time or the program ended."""
    wait_until(lambda: recorder.reports.get(name) or program.poll() is not None, timeout)
    report = recorder.reports.get(name)
    if not report:
        ended = program.poll() is not None
        missing(figures, f"the page's report {name} " +
                (f"never came: the program ended ({program.returncode})" if ended
                 else f"never came within {seconds(timeout):g} s"))
    return report


def run_once(command, recorder, screen, samples_needed, terminal_needed, start_only=False, extra_env=None):
    """Starts one program, with `extra_env` added to its environment, and measures it (its start alone
    with start_only); returns its figures."""
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, **(extra_env or {}), XDG_DATA_HOME=data, XDG_CACHE_HOME=os.path.join(data, "cache"))
        wall = time.time()
        start = time.monotonic()
        program = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                   start_new_session=True)
        # The machine's state beside the figures: the other users' load over the last minute.
        figures = {"processes_ms": {}, "load_average_1min": round(os.getloadavg()[0], 2)}
        try:
            # Until the terminal is painted: poll the screen and note WebKit's processes as they appear.
            deadline = start + seconds(120)
            seen = {}  # process id -> when first seen
            while time.monotonic() < deadline and program.poll() is None:
                now_ms = round((time.monotonic() - start) * 1000, 1)
                pending = list(children(program.pid))
                while pending:
                    child = pending.pop()
                    if child not in seen:
                        seen[child] = now_ms
                        pending.extend(children(child))
                page, terminal, other = screen.sample()
                if (page or other) and "shown_ms" not in figures:
                    figures["shown_ms"] = now_ms
                # Painted: the page covers a third of the screen's samples; the terminal painted: its
                # own background covers most of the window.
                if page >= samples_needed and "painted_ms" not in figures:
                    figures["painted_ms"] = now_ms
                if terminal >= terminal_needed:
                    figures["terminal_painted_ms"] = now_ms
                    figures.setdefault("painted_ms", now_ms)
                    break
                time.sleep(0.004)
            if "terminal_painted_ms" not in figures:
                missing(figures, f"the terminal not painted within {seconds(120):g} s (or the program ended)")
            with recorder.lock:
                asked = next((r["time"] for r in recorder.requests if r["path"].startswith("/animal/taquilla")),
                             None)
            if asked is not None:
                figures["terminal_requested_ms"] = round((asked - start) * 1000, 1)

            # Named now, after their exec.
            for child, when in seen.items():
                figures["processes_ms"].setdefault(comm(child), when)
            engine = wait_report(recorder, "startup", program, 120, figures) or {}
            figures["engine_ms"] = {name: round(value - wall * 1000, 1) for name, value in engine.items()
                                    if isinstance(value, (int, float))}
            # Settled after the start, before the calls begin (a second after the load event).
            figures["started_rss_kib"] = sum(rss_kib(pid) for pid in group_pids(program.pid))
            if start_only:
                return figures
            bridge = wait_report(recorder, "bridge", program, 600, figures) or {"error": "no report"}
            figures["bridge"] = bridge
            figures["shell_rss_kib"] = rss_kib(program.pid)
            by_process = {}
            for pid in group_pids(program.pid):
                name = "program" if pid == program.pid else comm(pid)
                by_process[name] = by_process.get(name, 0) + rss_kib(pid)
            figures["rss_by_process_kib"] = by_process
            figures["all_processes_rss_kib"] = sum(by_process.values())
        finally:
            os.killpg(program.pid, 15)
            try:
                program.wait(timeout=seconds(30))
            except subprocess.TimeoutExpired:
                missing(figures, f"the program still running {seconds(30):g} s after SIGTERM: killed")
                os.killpg(program.pid, 9)
                program.wait()
    return figures


def flat(run):
    """The figures compared with the floor, from one run. The start-up's steps come first, all in ms
    from the spawn: the web process seen, the start page answered (its response's end), the terminal
    requested (as the terminal's server saw it), the load event, the window shown, the start page
    painted and the terminal painted."""
    bridge = run.get("bridge", {})
    engine = run.get("engine_ms", {})
    return {
        # The kernel keeps 15 characters of a process's name: "WebKitWebProces".
        "web_process_ms": run.get("processes_ms", {}).get("WebKitWebProcess"[:15]),
        "page_answered_ms": engine.get("response_end"),
        "terminal_requested_ms": run.get("terminal_requested_ms"),
        "load_event_ms": engine.get("load_event"),
        "shown_ms": run.get("shown_ms"),
        "painted_ms": run.get("painted_ms"),
        "terminal_painted_ms": run.get("terminal_painted_ms"),
        "calls_per_second": bridge.get("calls_per_second"),
        "mean_us": bridge.get("mean_us"),
        "ready_round_trip_us": bridge.get("ready_round_trip_us"),
        "p50_ms": bridge.get("p50_ms"),
        "p99_ms": bridge.get("p99_ms"),
        "group_p99_ms": bridge.get("group_p99_ms"),
        "burst_ms": bridge.get("burst_ms"),
        "started_rss_kib": run.get("started_rss_kib"),
        "all_processes_rss_kib": run.get("all_processes_rss_kib"),
    }


def median(values):
    return statistics.median(values) if values else None


def stronger(name, values):
    """The stronger of the floors' figures in one round: the larger where more is better, else the
    smaller; None when neither has it."""
    known = [v for v in values if v is not None]
    if not known:
        return None
    return max(known) if name in MORE_IS_BETTER else min(known)


def summarise(runs):
    """Per figure: each floor's and the program's median, the stronger floor's figure and the
    program's ratio to it in each round, and the median of those ratios."""
    summary = {}
    names = flat(runs["program"][0]).keys() if runs["program"] else []
    for name in names:
        per_floor = {floor: [flat(r)[name] for r in runs[floor]] for floor in FLOORS}
        strongest = [stronger(name, values) for values in zip(*per_floor.values())]
        programs = [flat(r)[name] for r in runs["program"]]
        ratios = [p / f for p, f in zip(programs, strongest) if p is not None and f]
        if all(f is None for f in strongest) and all(p is None for p in programs):
            continue
        entry = {f"{floor}_median": median([v for v in values if v is not None])
                 for floor, values in per_floor.items()}
        entry.update({
            "floor_median": median([f for f in strongest if f is not None]),
            "program_median": median([p for p in programs if p is not None]),
            "stronger_floor_per_round": [
                None if best is None else next(floor for floor in FLOORS if per_floor[floor][i] == best)
                for i, best in enumerate(strongest)],
            "ratio_per_round": [round(r, 3) for r in ratios],
            "ratio": round(statistics.median(ratios), 3) if ratios else None,
        })
        summary[name] = entry
    return summary


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True, help="tolquen_floor, run both ways (GL and --cpu)")
    parser.add_argument("--page", required=True, help="the bench page, which the floor serves itself")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--floor-env", action="append", default=[], metavar="NAME=VALUE",
                        help="a variable for the floors' environment alone (repeatable), added to or "
                             "replacing what the program sets for itself, which they have by default")
    parser.add_argument("--bare-floors", action="store_true",
                        help="run the floors without what the program sets for itself")
    parser.add_argument("--start-only", action="store_true",
                        help="measure the start alone, up to the page's start-up report, not the calls")
    args = parser.parse_args()

    screen = Screen()
    # Painted: at least a third of the samples show the page (the window covers about half the screen).
    samples_needed = screen.width // 8
    # The terminal painted: its background on at least three quarters of the window's samples (the
    # window is 1024 pixels wide, the frame fills it but for the start page's margins).
    terminal_needed = 3 * (1024 // 8) * 3 // 4
    commands = {floor: [args.floor, *flags, args.page] for floor, flags in FLOORS.items()}
    commands["program"] = [args.program]
    floor_env = {} if args.bare_floors else dict(PROGRAM_ENV)
    floor_env.update(item.split("=", 1) for item in args.floor_env)
    names = list(commands)
    runs = {name: [] for name in names}
    for round_number in range(args.rounds):
        # Each takes every place in turn, and the turn runs backwards every other round.
        turn = round_number % len(names)
        order = names[turn:] + names[:turn]
        if round_number % 2 == 1:
            order.reverse()
        for name in order:
            with TerminalServer(args.port) as recorder:
                run = run_once(commands[name], recorder, screen, samples_needed, terminal_needed,
                               args.start_only, None if name == "program" else floor_env)
            runs[name].append(run)
            print(f"round {round_number + 1} {name}: " + json.dumps(flat(run)), flush=True)

    result = {"end_to_end_linux": {"rounds": args.rounds, "floor_env": floor_env, "runs": runs,
                                   "summary": summarise(runs)}}
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
