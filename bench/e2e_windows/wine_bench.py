"""The Windows program's own parts under Wine, against the fake WebView2 runtime (tests/fakewebview2):
start-up marks, the request hook alone (a remote address), the hand-over to the page server (the
start page, served on a task and answered on the UI thread), sequential bridge round trips (message
handling, the call's task, the dispatch back, the reply script) and a burst of calls. The fake
answers at once, so the figures are the program's and Wine's, not an engine's.

  scripts/xvfb.sh 1280x1024x24 python3 wine_bench.py --programs DIR... --out FILE [--runs N]
"""
import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "wine"))
import harness  # noqa: E402

LOCAL = "http://tolquen.localhost"
REMOTE = "https://terminal.operator.example/animal/taquilla?app=1"
CALL = json.dumps({"type": "call", "method": "main.App.Greet", "args": ["World"], "id": "main.App.Greet-1"})
SCENARIO = [
    ["load"],
    ["complete", "1"],
    ["check-visible"],
    ["bench-threads", "200"],
    ["bench-requests", "2000", REMOTE],
    ["bench-requests", "500", LOCAL + "/"],
    ["bench-calls", "2000", LOCAL + "/", CALL],
    ["bench-burst", "2000", LOCAL + "/", CALL],
    ["close"],
]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run_once(prefix, programs, number):
    folder = prefix.root / f"bench-{number}"
    folder.mkdir()
    scenario = folder / "scenario.txt"
    scenario.write_text("\n".join("\t".join(step) for step in SCENARIO) + "\n")
    timings = folder / "timings.jsonl"
    env = dict(TOLQUEN_FAKE_WV2_SCENARIO=windows_path(scenario), TOLQUEN_FAKE_WV2_TIMING=windows_path(timings))
    process = prefix.spawn(programs["Tolquen"], env=env)
    # A mark at the end of every step; the longest step (2,000 calls one after the other) takes some
    # thirty seconds.
    harness.wait(process, 180, f"Tolquen.exe (bench run {number + 1})", log=timings, total=900)
    marks = [json.loads(line) for line in timings.read_text().splitlines() if line.strip()] if timings.exists() else []
    figures = {"marks_ms": {}}
    for mark in marks:
        name = mark["t"]
        if name in ("requests", "calls"):
            key = "call_round_trip" if name == "calls" else (
                "hook_remote" if mark["address"] == REMOTE else "page_server_handover")
            figures[key + "_us"] = round(mark["us_each"], 1)
            # The same time split at the thread the program started: Wine's thread start, and the
            # program's own work (its handler on the UI thread; the task and the way back).
            figures[key + "_handler_us"] = round(mark["handler_us_each"], 1)
            if "thread_start_us_each" in mark:
                figures[key + "_thread_start_us"] = round(mark["thread_start_us_each"], 1)
                figures[key + "_after_thread_start_us"] = round(mark["after_thread_start_us_each"], 1)
        elif name == "thread_start":
            figures["wine_thread_start_us"] = round(mark["us_each"], 1)
        elif name == "burst":
            figures["burst_2000_ms"] = round(mark["ms"], 1)
        else:
            figures["marks_ms"].setdefault(name if name != "document_answered" else "start_page_answered",
                                           round(mark["since_start_ms"], 1))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--programs", nargs="+", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    programs = harness.Programs(args.programs)
    runs = []
    with harness.Prefix() as prefix:
        prefix.install_runtime("100.0.1000.0", library_from=programs.fake_runtime())
        prefix.start()
        for number in range(args.runs):
            runs.append(run_once(prefix, programs, number))
            print(f"windows run {number + 1}: " + json.dumps(runs[-1]), flush=True)
    names = [k for k in runs[0] if k != "marks_ms"] if runs else []
    summary = {name: statistics.median([r[name] for r in runs if name in r]) for name in names
               if any(name in r for r in runs)}
    marks = sorted({m for r in runs for m in r["marks_ms"]}, key=lambda m: runs[0]["marks_ms"].get(m, 1e9))
    summary["start_marks_ms"] = {m: statistics.median([r["marks_ms"][m] for r in runs if m in r["marks_ms"]])
                                 for m in marks}
    # Against Wine's own thread start in the same run, median of the runs' ratios: the load of the
    # machine moves both, a slower program path moves only the first.
    ratios = {}
    for name in ("call_round_trip", "page_server_handover"):
        per_run = [r[name + "_us"] / r["wine_thread_start_us"] for r in runs
                   if r.get("wine_thread_start_us") and name + "_us" in r]
        if per_run:
            ratios[name] = round(statistics.median(per_run), 3)
    summary["ratios_to_wine_thread_start"] = ratios
    with open(args.out, "w") as f:
        json.dump({"end_to_end_windows": {"runs": runs, "summary": summary}}, f, indent=1)


if __name__ == "__main__":
    main()
