#!/usr/bin/python3
"""Soak of Tolquen.exe under Wine against the fake WebView2 runtime: page requests through the
request hook and call messages through the script bridge, many at a time, while the runtime samples
the process's private bytes, handles and threads from inside it. Every call must come back once with
its own greeting, every request must get its answer, the program must close with status 0, and
after the first tenth of the work the process must stay within the bounds below.

  TOLQUEN_WINE_SOAK_REQUESTS (10000), TOLQUEN_WINE_SOAK_MESSAGES (2000): the amount of work;
  TOLQUEN_WINE_SOAK_OUT: a file for the figures (JSON).

The run is watched through the runtime's log: without a new line there for harness.STALL_SECONDS it is
ended and fails naming the last sample's counts and the waits the runtime gave up. In all it may take
two minutes and 80 ms a request (12 requests a second, under a quarter of the 56 measured).
"""
import json
import os
import sys
import time

import harness

MIB = 1024 * 1024
# Growth of the floor (lowest sample of the last third against lowest of the first third) after the
# warm-up. The two thirds' floors lie at least a third of the settled work apart, so at 10,000
# requests a leak of 1.4 KiB or of a hundredth of a handle per request fails (at 100,000: 140 bytes).
# Private bytes are some 9 MiB all along under Wine. The calls and served requests run on a pool of
# threads that grows while all are busy and shrinks after ten idle seconds, so on a busy machine the
# thread count rises through the run, each thread with its stack: private bytes are judged less what
# the threads hold (each thread's share measured by the sampler check of the same run), and threads
# by their peak against the work in flight. Handles likewise, less two a thread: winpthreads keeps a
# duplicate of the thread's handle and an event for each pool thread that waits on a condition (seen:
# 60 more handles for 30 more threads, none after).
HANDLES_PER_THREAD = 2
BOUNDS = {"private": 4 * MIB, "handles": 32}
IN_FLIGHT = 32
# Every request in flight and the calls beside them on a thread each, and the program's own few.
THREAD_PEAK = IN_FLIGHT + 16
LOCAL = "http://tolquen.localhost"


def growth(values):
    third = max(1, len(values) // 3)
    return min(values[-third:]) - min(values[:third])


def slope(xs, values):
    """Least-squares slope of values over xs."""
    if len(values) < 2:
        return 0.0
    mean_x = sum(xs) / len(xs)
    mean_v = sum(values) / len(values)
    spread = sum((x - mean_x) ** 2 for x in xs)
    if spread == 0:
        return 0.0
    return sum((x - mean_x) * (v - mean_v) for x, v in zip(xs, values)) / spread


def main():
    args = harness.arguments()
    programs = harness.Programs(args.programs)
    requests = int(os.environ.get("TOLQUEN_WINE_SOAK_REQUESTS", "10000"))
    messages = int(os.environ.get("TOLQUEN_WINE_SOAK_MESSAGES", "2000"))
    check = harness.Checks()
    with harness.Prefix() as prefix:
        folder = prefix.install_runtime("100.0.1000.0", with_library=False)
        library = prefix.c_drive(folder) / "EBWebView/x64/EmbeddedBrowserWebView.dll"
        library.parent.mkdir(parents=True, exist_ok=True)
        library.write_bytes(programs.fake_runtime().read_bytes())
        prefix.start()

        work = prefix.root / "soak"
        work.mkdir()
        log_path = work / "calls.jsonl"
        # At most 32 requests at once; a sample every 250 requests (a few seconds), at least 100 in all.
        samples = max(100, requests // 250)
        scenario = [["load", LOCAL + "/"], ["complete", 1], ["soak", requests, messages, IN_FLIGHT, samples], ["close"]]
        (work / "scenario.txt").write_text("\n".join("\t".join(str(x) for x in s) for s in scenario) + "\n")
        env = dict(TOLQUEN_FAKE_WV2_LOG="Z:" + str(log_path).replace("/", "\\"),
                   TOLQUEN_FAKE_WV2_SCENARIO="Z:" + str(work / "scenario.txt").replace("/", "\\"))
        start = time.monotonic()
        process = prefix.spawn(programs["report_exit"], programs["Tolquen"], env=env)
        _, out, err = harness.wait(process, harness.STALL_SECONDS,
                                   f"Tolquen.exe (soak of {requests} requests and {messages} calls)",
                                   log=log_path, total=120 + 0.08 * requests)
        seconds = time.monotonic() - start
        errors = [line for line in err.splitlines() if line and not line.startswith(("wine:", "err:", "fixme:"))]
        calls = [json.loads(line) for line in log_path.read_text(encoding="utf-8").splitlines() if line.strip()]

    exit_code = int(out.split("exit=")[1].split()[0]) if "exit=" in out else None
    samples = [c["a"] for c in calls if c["m"] == "Sample"]
    end = next((c["a"] for c in calls if c["m"] == "SoakEnd"), None)
    sampler = next((c["a"] for c in calls if c["m"] == "SamplerCheck"), None)
    check.equal(exit_code, 0, "the program closes with status 0")
    check.equal(errors, [], "nothing on standard error")
    check(end is not None, "the soak ran to its end", [c["m"] for c in calls][-5:])
    check.equal([c["a"] for c in calls if c["m"] == "Timeout"], [], "the runtime waited for nothing in vain")
    end = end or {}
    check.equal(end.get("requests"), requests, "every request answered")
    check.equal(end.get("bad_answers"), 0, "every answer as expected (200, 404, or left to the network)")
    check.equal(end.get("messages"), messages, "every call sent")
    check.equal((end.get("unanswered"), end.get("repeated"), end.get("wrong_replies")), (0, 0, 0),
                "every call answered once, with its own greeting")

    # The samples must be this process's own and alive: positive, moving with the work, and up by what
    # the runtime held between the two samples of its check.
    for name in (*BOUNDS, "threads"):
        values = [s[name] for s in samples]
        check(values and min(values) > 0 and max(values) > min(values), f"{name}: real samples",
              values[:3] + values[-3:])
    check(sampler is not None, "the sampler checked")
    sampler = sampler or {"before": {}, "holding": {}, "held": {}}
    for name, held in sampler["held"].items():
        rise = sampler["holding"][name] - sampler["before"][name]
        # Memory may shrink elsewhere a little meanwhile (freed pages, trimmed heaps).
        check(rise >= (held * 9 // 10 if name == "private" else held),
              f"{name}: the sample rises by what is held ({held})", rise)

    held = sampler["held"]
    per_thread = 0
    if held.get("threads"):
        per_thread = max(0, (sampler["holding"]["private"] - sampler["before"]["private"] - held["private"])
                         // held["threads"])
    for s in samples:
        s["private_less_threads"] = s["private"] - s["threads"] * per_thread
        s["handles_less_threads"] = s["handles"] - s["threads"] * HANDLES_PER_THREAD
    settled = [s for s in samples if s["requests"] >= requests // 10]
    soak_seconds = (samples[-1]["ms"] - samples[0]["ms"]) / 1000 if samples else 0
    figures = {"requests": requests, "messages": messages, "seconds": round(seconds, 1),
               "soak_seconds": round(soak_seconds, 1),
               "requests_per_second": round(requests / soak_seconds, 1) if soak_seconds else None,
               "samples": len(samples), "sampler_check": sampler, "private_per_thread": per_thread,
               "threads_peak": max((s["threads"] for s in samples), default=0), "thread_peak_bound": THREAD_PEAK,
               "metrics": {}}
    check(figures["threads_peak"] <= THREAD_PEAK, f"threads stay within {THREAD_PEAK} (the work in flight)",
          figures["threads_peak"])
    check(len(settled) >= 6, "enough samples after the warm-up", len(settled))
    if len(settled) >= 6:
        t0 = samples[0]["ms"]
        times = [(s["ms"] - t0) / 1000 for s in settled]
        done = [s["requests"] for s in settled]
        for name, bound in BOUNDS.items():
            values = [s[name + "_less_threads"] for s in settled]
            metric = {"first": values[0], "last": values[-1], "peak": max(s[name] for s in samples),
                      "growth": growth(values), "bound": bound,
                      "slope_per_hour": round(slope(times, values) * 3600, 1),
                      "slope_per_10k_requests": round(slope(done, values) * 10000, 2)}
            figures["metrics"][name] = metric
            check(metric["growth"] <= bound, f"{name} stays within {bound} after the warm-up", metric)
    print(json.dumps(figures, indent=2), flush=True)
    if os.environ.get("TOLQUEN_WINE_SOAK_OUT"):
        with open(os.environ["TOLQUEN_WINE_SOAK_OUT"], "w") as file:
            file.write(json.dumps(figures, indent=2) + "\n")
    check.finish()


if __name__ == "__main__":
    sys.exit(main())
