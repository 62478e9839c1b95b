"""The main window's wake and close paths, run by window_probe; and the UI-thread checks, live in the
programs the tests run."""
import harness

args = harness.arguments()
programs = harness.Programs(args.programs)

with harness.Prefix() as prefix:
    result = prefix.run(programs["window_probe"])
    print(result.stdout, end="")
    if result.returncode != 0 or "FAIL" in result.stdout or "ok WM_DESTROY" not in result.stdout:
        print(f"FAIL window_probe ended with status {result.returncode}: {result.stderr}")
        raise SystemExit(1)

    off = prefix.run(programs["window_probe"], "off-thread")
    if off.returncode == 0 or "show_first called off the user-interface thread" not in off.stderr:
        print(f"FAIL a window step on another thread went unchecked: status {off.returncode}, "
              f"output {off.stdout!r}, errors {off.stderr!r}")
        raise SystemExit(1)
    print("ok a window step on another thread ends the checked program")
