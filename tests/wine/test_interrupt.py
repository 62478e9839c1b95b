"""An interrupt while the main window is open: the message, an orderly close, status 0; a second
interrupt right after changes nothing. Wine turns SIGINT into the console's Ctrl+C event."""
import json

import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()

with harness.Prefix() as prefix:
    prefix.install_runtime("120.0.2210.91", library_from=programs.fake_runtime())
    calls = prefix.root / "calls.jsonl"
    prefix.env["TOLQUEN_FAKE_WV2_LOG"] = "Z:" + str(calls).replace("/", "\\")
    tolquen = prefix.spawn(programs["TolquenTest"])
    shown = prefix.wintool(programs["wintool"], "window")
    check.equal(shown.get("visible"), "1", "the window is open")
    harness.interrupt(tolquen)
    harness.interrupt(tolquen)
    status, _, err = harness.wait(tolquen, what="TolquenTest.exe after the interrupts")
    check.equal(status, 0, "exit status 0")
    check.equal(err, "\nCtrl+C detected. Shutting down...\n", "an empty line, then the message, once")
    after = harness.fields(prefix.run(programs["wintool"], "window", 500).stdout)
    check.equal(after.get("window"), "none", "the window is gone")
    methods = [json.loads(line)["m"] for line in calls.read_text().splitlines() if line.strip()]
    teardown = [m for m in methods if ".remove_" in m or m in ("Controller.Close", "Environment.Released")]
    check.equal(teardown, ["WebView.remove_WebResourceRequested", "WebView.remove_NavigationCompleted",
                           "WebView.remove_ProcessFailed", "WebView.remove_WebMessageReceived",
                           "WebView.remove_FrameNavigationStarting", "WebView.remove_FrameNavigationCompleted",
                           "WebView.remove_NewWindowRequested", "Controller.remove_AcceleratorKeyPressed",
                           "Controller.Close", "Environment.Released"],
                "the web view is taken down in order")

check.finish()
