"""Adds the executable's size and the targets to Google Benchmark's JSON report and prints a table.

Usage: report.py <output json> <commit> <Tolquen.exe or ""> <benchmark json>...
"""
import json
import os
import sys

# The Windows program under Wine: call round trip and page-server hand-over against Wine's own thread
# start in the same run.
WINDOWS_RATIO_TARGETS = {"call_round_trip": 0.3, "page_server_handover": 0.3}

# The Linux program against the stronger floor of each round (GL compositing or drawing on the CPU,
# whichever is faster or smaller in that figure), as the median of the rounds' ratios: figure ->
# (target, True when the program's figure must be at most the target times the floor's, False when at
# least). The start is the terminal painted on the screen, as the clerk sees it.
LINUX_RATIO_TARGETS = {
    "terminal_painted_ms": (0.85, True),
    "calls_per_second": (1.25, False),
    "group_p99_ms": (1.0, True),
    "burst_ms": (0.5, True),
    "all_processes_rss_kib": (0.75, True),
}

# Benchmark name (as reported, aggregate suffix removed) -> target in nanoseconds of CPU time.
TARGETS_NS = {
    "BM_RequestHookRemote/0": 300,
    "BM_RequestHookRemote/1": 300,
    "BM_RequestHookRemote/2": 300,
    "BM_RequestHookRemote/3": 300,
    "serve/start_page": 20_000,
    "serve/start_page_full_url": 20_000,
    "serve/bridge_script": 2_000,
    "BM_BridgeCallGreet": 3_000,
}
EXE_TARGET_BYTES = 1 << 20
SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def main():
    out, commit, exe = sys.argv[1:4]
    exe = exe or None
    report = None
    e2e = None
    windows = None
    for raw in sys.argv[4:]:
        with open(raw) as f:
            part = json.load(f)
        if "end_to_end_linux" in part:
            e2e = part["end_to_end_linux"]
        elif "end_to_end_windows" in part:
            windows = part["end_to_end_windows"]
        elif report is None:
            report = part
        else:
            report["benchmarks"].extend(part["benchmarks"])

    checks = []
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        cpu_ns = bench["cpu_time"] * SCALE[bench["time_unit"]]
        if name in TARGETS_NS:
            checks.append({"name": name, "median_cpu_ns": round(cpu_ns, 1), "target_ns": TARGETS_NS[name],
                           "met": cpu_ns < TARGETS_NS[name]})

    # Complexity fits: a linear model that fits the sizes well (small RMS) shows linear scaling.
    fits = []
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") == "BigO":
            rms = next(b["rms"] for b in report["benchmarks"]
                       if b.get("aggregate_name") == "RMS" and b["run_name"] == bench["run_name"])
            fits.append({"name": bench["run_name"], "big_o": bench["big_o"],
                         "ns_per_byte": bench["cpu_coefficient"] * SCALE[bench["time_unit"]],
                         "rms": rms, "linear": bench["big_o"] == "N" and rms < 0.25})

    if e2e:
        for name, (target, at_most) in LINUX_RATIO_TARGETS.items():
            entry = e2e["summary"].setdefault(name, {"floor_median": None, "program_median": None,
                                                     "ratio_per_round": [], "ratio": None})
            entry["target"] = ("<= " if at_most else ">= ") + str(target)
            ratio = entry["ratio"]
            entry["met"] = ratio is not None and (ratio <= target if at_most else ratio >= target)

    # The Windows program's calls and served requests run on reused threads: each must cost well under
    # what starting a thread costs Wine, measured in the same run.
    if windows:
        ratios = windows["summary"].get("ratios_to_wine_thread_start", {})
        windows["targets"] = {name: {"ratio": ratios.get(name), "target": target,
                                     "met": ratios.get(name) is not None and ratios[name] <= target}
                              for name, target in WINDOWS_RATIO_TARGETS.items()}

    size = os.path.getsize(exe) if exe and os.path.exists(exe) else None
    report["tolquen"] = {
        "commit": commit,
        # The machine's state as the run ended: the load over the last 1, 5 and 15 minutes (the
        # end-to-end runs note theirs each), and the cores the run was given.
        "machine": {"load_average": [round(load, 2) for load in os.getloadavg()],
                    "cores": sorted(os.sched_getaffinity(0))},
        "targets": checks,
        "scaling": fits,
        "end_to_end_linux": e2e,
        "end_to_end_windows": windows,
        "tolquen_exe": {"path": exe, "bytes": size, "target_bytes": EXE_TARGET_BYTES,
                        "met": None if size is None else size <= EXE_TARGET_BYTES},
    }
    with open(out, "w") as f:
        json.dump(report, f, indent=1)
        f.write("\n")

    machine = report["tolquen"]["machine"]
    print(f"\nload average {machine['load_average']} on cores {machine['cores']}")
    print(f"\n{'target':42} {'median CPU':>14} {'target':>10}  met")
    for c in checks:
        print(f"{c['name']:42} {c['median_cpu_ns']:>11.1f} ns {c['target_ns']:>7} ns  {'yes' if c['met'] else 'NO'}")
    for fit in fits:
        print(f"{fit['name']:42} {fit['ns_per_byte']:>8.3f} ns/B  O({fit['big_o']}), RMS of the fit "
              f"{fit['rms'] * 100:.0f}%: {'linear' if fit['linear'] else 'NOT linear'}")
    if e2e:
        print(f"\nend to end on Linux, {e2e['rounds']} interleaved rounds: program against the stronger floor "
              f"of each round (median of the rounds' ratios)")
        print(f"{'figure':24} {'floor GL':>10} {'floor CPU':>10} {'program':>10} {'ratio':>7} {'target':>8}  met")

        def number(value):
            return "-" if value is None else f"{value:.1f}"

        for name, s in e2e["summary"].items():
            met = "" if "met" not in s else ("yes" if s["met"] else "NO")
            ratio = "-" if s["ratio"] is None else f"{s['ratio']:.2f}"
            print(f"{name:24} {number(s.get('floor_gl_median')):>10} {number(s.get('floor_cpu_median')):>10} "
                  f"{number(s['program_median']):>10} {ratio:>7} {s.get('target', ''):>8}  {met}")
    if windows:
        print(f"\nWindows program under Wine against the fake runtime (median of {len(windows['runs'])} runs):")
        for name, value in windows["summary"].items():
            print(f"  {name}: {value}")
        for name, check in windows.get("targets", {}).items():
            print(f"  {name} / Wine's thread start: {check['ratio']} (target <= {check['target']}): "
                  f"{'yes' if check['met'] else 'NO'}")
    if size is None:
        print("Tolquen.exe: not built (configure and build the windows preset first)")
    else:
        print(f"Tolquen.exe: {size} bytes ({size / 1024:.0f} KiB), target {EXE_TARGET_BYTES} bytes: "
              f"{'yes' if size <= EXE_TARGET_BYTES else 'NO'}")


if __name__ == "__main__":
    main()
