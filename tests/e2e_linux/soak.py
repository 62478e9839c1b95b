"""Soak of the Linux program: the soak page works for a set time while the program's processes are
sampled; afterwards every call must have been answered, the program must end in order, and after
the first minute (a third of a shorter run) memory, threads and descriptors must stay within the
bounds below. The soak ends early, and fails naming the page's last counts, when its progress reports
stop or stop changing, or when its calls stop being answered, for STALL_SECONDS.

  scripts/xvfb.sh 1280x1024x24 python3 soak.py --program EXE --port N [--minutes M] [--out FILE]
"""

import argparse
import json
import os
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
import sanitizers  # noqa: E402
from deadline import TimedOut, seconds, wait_until  # noqa: E402
from e2e_test import INTERRUPT_LINES, Program, session  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402

MIB = 1024 * 1024
# Growth allowed after the warm-up, floor to floor (see growth()). A leak of one kilobyte per call
# or one thread or descriptor per reload passes none of them within a minute.
BOUNDS = {
    "shell_rss": 16 * MIB,
    "webkit_rss": 64 * MIB,
    "webkit_threads": 8,
    "shell_fds": 8,
    "webkit_fds": 16,
}
# The shell's calls and served requests run on a pool that keeps a thread for every task that was in
# flight at once within the last ten seconds, so its thread count follows the page's bursts (200 calls
# at once), not the time: it is judged by its peak against that work, not by its growth.
PEAKS = {"shell_threads": 200 + 56}
STALL_SECONDS = 60


def status_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


def sample(pid):
    """Resident memory, threads and open descriptors of the program and of all WebKit's processes."""
    values = dict.fromkeys([*BOUNDS, *PEAKS], 0)
    processes = 0
    for member, _name in session(pid):
        try:
            fields = status_fields(member)
            fds = len(os.listdir(f"/proc/{member}/fd"))
        except OSError:
            continue  # ended meanwhile
        side = "shell" if member == pid else "webkit"
        values[side + "_rss"] += int(fields["VmRSS"][0]) * 1024
        values[side + "_threads"] += int(fields["Threads"][0])
        values[side + "_fds"] += fds
        processes += 1
    values["processes"] = processes
    return values


def growth(values):
    """The rise of the floor: lowest of the last third against lowest of the first third. Bursts of
    calls and the garbage collector raise single samples, a leak raises them all."""
    third = max(1, len(values) // 3)
    return min(values[-third:]) - min(values[:third])


def slope_per_hour(times, values):
    if len(values) < 2:
        return 0.0
    mean_t = statistics.fmean(times)
    mean_v = statistics.fmean(values)
    spread = sum((t - mean_t) ** 2 for t in times)
    if spread == 0:
        return 0.0
    return sum((t - mean_t) * (v - mean_v) for t, v in zip(times, values)) / spread * 3600


def soak(program_path, port, minutes, interval, activities=""):
    """Runs the soak; returns (figures, failures)."""
    failures = []
    data = tempfile.TemporaryDirectory(prefix="tolquen-soak-")
    reports = tempfile.TemporaryDirectory(prefix="tolquen-soak-reports-")
    with TerminalServer(port, set_cookie=True) as recorder:
        recorder.keep_requests = False
        recorder.controls["activities"] = activities
        program = Program(program_path, data.name, reports.name)

        def last_counts():
            return f"the page's last counts: {recorder.reports.get('progress')}"

        try:
            try:
                recorder.wait_report("progress", 120, detail=program.detail)
            except TimedOut as failure:
                return {}, [str(failure)]
            start = time.monotonic()
            samples = []
            # When the page's counts last changed, and when its calls were last answered (or all were).
            moved = answered = start
            last = recorder.reports.get("progress")
            while time.monotonic() - start < minutes * 60:
                if program.process.poll() is not None:
                    failures.append(f"the program ended during the soak ({program.process.returncode})")
                    break
                values = sample(program.process.pid)
                now = time.monotonic()
                values["t"] = now - start
                samples.append(values)
                counts = recorder.reports.get("progress")
                if counts.get("answered") != last.get("answered") or counts.get("made") == counts.get("answered"):
                    answered = now
                if counts != last:
                    moved, last = now, counts
                limit = seconds(STALL_SECONDS)
                stalled = [what for what, since in (("the page's counts unchanged", moved),
                                                     ("no call answered", answered)) if now - since > limit]
                if stalled:
                    failures.append(str(TimedOut(f"{stalled[0]} for {limit:g} s; {last_counts()}")))
                    break
                time.sleep(interval)

            with recorder.lock:
                recorder.controls["stop"] = "1"
                recorder.lock.notify_all()
            final = None
            # Once stopped, the page reports when the calls on their way have come back.
            try:
                if not failures:
                    final = recorder.wait_report("final", STALL_SECONDS, detail=last_counts)
            except TimedOut as failure:
                failures.append(str(failure))
            if program.process.poll() is None:
                program.signal(signal.SIGINT)
                try:
                    status = program.wait(60)
                except TimedOut:
                    status = f"still running {seconds(60):g} s after the interrupt"
            else:
                status = program.process.returncode
            errors = program.error_output()
        finally:
            program.stop()
        requests = recorder.request_count

    if status != 0 or errors != INTERRUPT_LINES:
        failures.append(f"no orderly end: status {status}, standard error {errors!r}")
    if not final or "failed" in final:
        failures.append(f"the page's last report: {final!r}")
        final = final or {}
    elif final["answered"] != final["made"] or final["wrong"] or final["rejected"]:
        failures.append(f"calls not all answered rightly: {final}")
    if sanitizers.enabled():
        try:
            wait_until(lambda: not session(program.process.pid), 30,
                       "WebKit's processes (and their sanitizer reports) not ended after the program")
        except TimedOut as failure:
            failures.append(str(failure))
        findings = sanitizers.check(reports.name, standard_errors=[errors])
        if findings:
            failures.append("sanitizer reports:\n" + findings)
    data.cleanup()
    reports.cleanup()

    warm_up = min(60.0, minutes * 60 / 3)
    settled = [s for s in samples if s["t"] >= warm_up]
    figures = {
        "minutes": minutes,
        "activities": activities or "all",
        "interval_s": interval,
        "warm_up_s": warm_up,
        "samples": len(samples),
        "calls": final.get("made", 0),
        "answered": final.get("answered", 0),
        "page": final,
        "requests_at_terminal": requests,
        "web_processes_peak": max((s["processes"] for s in samples), default=0) - 1,
        "metrics": {},
        # Every sample, resident memory in KiB, for the curve's shape.
        "series": [[round(s["t"]), s["shell_rss"] // 1024, s["webkit_rss"] // 1024, s["shell_threads"],
                    s["webkit_threads"], s["shell_fds"], s["webkit_fds"]] for s in samples],
        "series_columns": ["t_s", "shell_rss_kib", "webkit_rss_kib", "shell_threads", "webkit_threads",
                           "shell_fds", "webkit_fds"],
    }
    for name, bound in BOUNDS.items():
        values = [s[name] for s in settled]
        if len(values) < 3:
            failures.append(f"too few samples after the warm-up for {name}: {len(values)}")
            continue
        metric = {
            "first": values[0],
            "last": values[-1],
            "peak": max(s[name] for s in samples),
            "growth": growth(values),
            "bound": bound,
            "slope_per_hour": round(slope_per_hour([s["t"] for s in settled], values), 1),
        }
        figures["metrics"][name] = metric
        if metric["growth"] > bound:
            failures.append(f"{name} grew by {metric['growth']} after the warm-up (bound {bound})")
    for name, bound in PEAKS.items():
        values = [s[name] for s in samples]
        metric = {"first": values[0] if values else None, "last": values[-1] if values else None,
                  "peak": max(values, default=0), "peak_bound": bound,
                  "growth": growth([s[name] for s in settled]) if len(settled) >= 3 else None}
        figures["metrics"][name] = metric
        if metric["peak"] > bound:
            failures.append(f"{name} peaked at {metric['peak']} (bound {bound}, the work in flight)")
    return figures, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--minutes", type=float, default=float(os.environ.get("TOLQUEN_SOAK_MINUTES", "1")))
    parser.add_argument("--interval", type=float, default=0.0, help="seconds between samples")
    parser.add_argument("--out", help="write the figures to this JSON file")
    parser.add_argument("--activities", default="",
                        help="what the page does, of calls,fetches,storage,reloads,frames (default: all)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("no X display: run under scripts/xvfb.sh")
    interval = args.interval or (2.0 if args.minutes <= 2 else 5.0)
    figures, failures = soak(args.program, args.port, args.minutes, interval, args.activities)
    figures["failures"] = failures
    text = json.dumps(figures, indent=2)
    print(text)
    if args.out:
        with open(args.out, "w") as out:
            out.write(text + "\n")
    if failures:
        print("SOAK FAILED:\n" + "\n".join(failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
