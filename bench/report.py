"""Adds the executable's size and the targets to Google Benchmark's JSON report and prints a table.

Usage: report.py <benchmark json> <output json> <commit> [Tolquen.exe]
"""
import json
import os
import sys

# Benchmark name (as reported, aggregate suffix removed) -> target in nanoseconds of CPU time.
TARGETS_NS = {
    "BM_RequestHookRemote/0": 300,
    "BM_RequestHookRemote/1": 300,
    "BM_RequestHookRemote/2": 300,
    "BM_RequestHookRemote/3": 300,
    "BM_ServeStartPage": 20_000,
    "BM_ServeReservedScript/0": 2_000,
    "BM_ServeReservedScript/1": 2_000,
    "BM_BridgeCallGreet": 3_000,
}
EXE_TARGET_BYTES = 1 << 20
SCALE = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def main():
    raw, out, commit = sys.argv[1:4]
    exe = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
    with open(raw) as f:
        report = json.load(f)

    checks = []
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        cpu_ns = bench["cpu_time"] * SCALE[bench["time_unit"]]
        if name in TARGETS_NS:
            checks.append({"name": name, "median_cpu_ns": round(cpu_ns, 1), "target_ns": TARGETS_NS[name],
                           "met": cpu_ns < TARGETS_NS[name]})

    size = os.path.getsize(exe) if exe and os.path.exists(exe) else None
    report["tolquen"] = {
        "commit": commit,
        "targets": checks,
        "tolquen_exe": {"path": exe, "bytes": size, "target_bytes": EXE_TARGET_BYTES,
                        "met": None if size is None else size <= EXE_TARGET_BYTES},
    }
    with open(out, "w") as f:
        json.dump(report, f, indent=1)
        f.write("\n")

    print(f"\n{'target':42} {'median CPU':>14} {'target':>10}  met")
    for c in checks:
        print(f"{c['name']:42} {c['median_cpu_ns']:>11.1f} ns {c['target_ns']:>7} ns  {'yes' if c['met'] else 'NO'}")
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") in ("BigO", "RMS"):
            print(f"{bench['name']:42} {bench.get('cpu_coefficient', bench.get('rms', 0)):>14.4g} "
                  f"{bench.get('complexity', '')}")
    if size is None:
        print("Tolquen.exe: not built (configure and build the windows preset first)")
    else:
        print(f"Tolquen.exe: {size} bytes ({size / 1024:.0f} KiB), target {EXE_TARGET_BYTES} bytes: "
              f"{'yes' if size <= EXE_TARGET_BYTES else 'NO'}")


if __name__ == "__main__":
    main()
