"""The main window's dispatch to the user-interface thread and its quit paths, run by window_probe."""
import harness

args = harness.arguments()
programs = harness.Programs(args.programs)

with harness.Prefix() as prefix:
    result = prefix.run(programs["window_probe"])
    print(result.stdout, end="")
    if result.returncode != 0 or "FAIL" in result.stdout or "ok WM_DESTROY" not in result.stdout:
        print(f"FAIL window_probe ended with status {result.returncode}: {result.stderr}")
        raise SystemExit(1)
