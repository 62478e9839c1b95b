#!/usr/bin/python3
"""Tolquen.exe's web view under Wine, end to end against the fake WebView2 runtime.

Each run plays one scenario of the fake runtime (tests/fakewebview2) and reads back the calls that it
recorded. Run under a virtual display, like the other Wine tests.
"""
import json
import pathlib
import sys
import unittest

import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
FAKE_RUNTIME = next(pathlib.Path(f) / "EmbeddedBrowserWebView.dll" for f in args.programs
                    if (pathlib.Path(f) / "EmbeddedBrowserWebView.dll").exists())
RUNTIME_VERSION = "100.0.1000.0"
LOCAL = "http://tolquen.localhost"
TOKEN = "TolquenShell"
UNSPECIFIED = 0x80004005
prefix = None
library = None


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def prepare_prefix():
    global prefix, library
    prefix = harness.Prefix()
    folder = prefix.install_runtime(RUNTIME_VERSION, with_library=False)
    library = prefix.c_drive(folder) / "EBWebView/x64/EmbeddedBrowserWebView.dll"
    library.parent.mkdir(parents=True, exist_ok=True)
    library.write_bytes(FAKE_RUNTIME.read_bytes())
    prefix.start()


def app_data():
    users = [u.name for u in (prefix.path / "drive_c/users").iterdir() if u.name != "Public"]
    return "C:\\users\\%s\\AppData\\Roaming" % users[0]


class Run:
    """One run of Tolquen.exe: its exit code, standard error and the fake runtime's call log."""

    def __init__(self, name, scenario, extra_env=None):
        folder = prefix.root / name
        folder.mkdir()
        log_path = folder / "calls.jsonl"
        scenario_path = folder / "scenario.txt"
        scenario_path.write_text("\n".join("\t".join(str(x) for x in step) for step in scenario) + "\n")
        env = dict(TOLQUEN_FAKE_WV2_LOG=windows_path(log_path),
                   TOLQUEN_FAKE_WV2_SCENARIO=windows_path(scenario_path), **(extra_env or {}))
        process = prefix.spawn(programs["report_exit"], programs["Tolquen"], env=env)
        _, out, self.stderr = harness.wait(process, harness.STALL_SECONDS, f"Tolquen.exe (scenario {name})",
                                           log=log_path, total=180)
        self.exit = int(out.split("exit=")[1].split()[0]) if "exit=" in out else None
        self.calls = []
        if log_path.exists():
            self.calls = [json.loads(line) for line in log_path.read_text(encoding="utf-8").splitlines()
                          if line.strip()]

    def named(self, method):
        return [c["a"] for c in self.calls if c["m"] == method]

    def methods(self):
        return [c["m"] for c in self.calls]

    def index(self, method):
        return self.methods().index(method)

    def responses(self):
        return {a[0]: a[1] for a in self.named("Response")}

    def network(self):
        return [a[0] for a in self.named("Network")]

    def scripts(self):
        return [a[0] for a in self.named("WebView.ExecuteScript")]

    def program_lines(self):
        """Standard error without Wine's own noise."""
        return [l for l in self.stderr.splitlines() if l and not l.startswith(("wine:", "err:", "fixme:"))]


def call_message(*args, id="main.App.Greet-1"):
    return json.dumps({"type": "call", "method": "main.App.Greet", "args": list(args), "id": id})


class Loaded(unittest.TestCase):
    """A normal start: the page and its parts requested, messages, keys, then the window closed."""

    @classmethod
    def setUpClass(cls):
        cls.result = Run("loaded", [
            ["load", LOCAL + "/"],
            ["check-visible"],
            ["complete", 1],
            ["sleep", 200],
            ["check-visible"],
            ["request", LOCAL + "/index.html", "If-None-Match: \"abc\"",
             "If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT"],
            ["request", "https://tolquen.localhost/"],
            ["request", "http://tolquen.localhost:8080/"],
            ["request", "http://elsewhere.example/tolquen.localhost/"],
            ["request", LOCAL + "/missing.png"],
            ["request", "http://bad host/"],
            ["request", LOCAL + "/%zz"],
            ["message", "https://elsewhere.example/", call_message("Intruder", id="main.App.Greet-9")],
            ["message", LOCAL + "/", call_message("World")],
            ["message", LOCAL + "/", call_message(id="main.App.Greet-2")],
            ["message", LOCAL + "/", json.dumps({"type": "call", "method": "main.App.Greet",
                                                 "args": ["a", None], "id": "main.App.Greet-3"})],
            ["message", LOCAL + "/", call_message(5, id="main.App.Greet-4")],
            ["message", LOCAL + "/", call_message(True, id="main.App.Greet-5")],
            ["wait-scripts", 5, 10000],
            ["sleep", 300],
            ["resize", 800, 600],
            ["move", 40, 30],
            ["key", 0, "0x74", 0],
            ["key", 0, "0x74", 1],
            ["key", 1, "0x74", 0],
            ["key", 2, "0x12", 0],
            ["close"],
        ], {"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9222",
            "WEBVIEW2_USER_DATA_FOLDER": "C:\\elsewhere",
            "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1"})

    def test_ends_cleanly_without_unexpected_calls(self):
        self.assertEqual(self.result.exit, 0, self.result.stderr)
        self.assertEqual(self.result.named("Timeout"), [], "the runtime waited in vain")
        self.assertEqual([m for m in self.result.methods() if m.startswith("UNEXPECTED")], [])
        self.assertEqual([c for c in self.result.calls if c.get("ui") is False], [], "calls off the UI thread")

    def test_environment_request(self):
        (check_instance, runtime_type, folder, options, variables), = self.result.named("CreateEnvironment")
        self.assertEqual((check_instance, runtime_type), (True, 0))
        self.assertEqual(folder, app_data() + "\\Tolquen.exe")
        self.assertEqual(options, {"arguments": "--disable-features=msSmartScreenProtection", "language": "",
                                   "target": "86.0.616.0", "sso": False})
        self.assertEqual(variables, {"WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER": "",
                                     "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "",
                                     "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "0",
                                     "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "",
                                     "WEBVIEW2_USER_DATA_FOLDER": ""})
        self.assertEqual(self.result.named("Environment.CreateCoreWebView2Controller"), [[True]])

    def test_configuration_in_order(self):
        run = self.result
        settings = [(c["m"], c["a"]) for c in run.calls if c["m"].startswith("Settings.put_")]
        self.assertEqual(settings, [("Settings.put_IsSwipeNavigationEnabled", [False]),
                                    ("Settings.put_AreDefaultContextMenusEnabled", [False]),
                                    ("Settings.put_AreDevToolsEnabled", [False]),
                                    ("Settings.put_IsStatusBarEnabled", [False]),
                                    ("Settings.put_AreBrowserAcceleratorKeysEnabled", [False])])
        bounds, client = run.named("Controller.put_Bounds")[0]
        self.assertEqual(bounds, client)
        self.assertEqual(run.named("Controller.put_DefaultBackgroundColor"), [[255, 27, 38, 54]])
        self.assertEqual(run.named("WebView.AddWebResourceRequestedFilter"), [["*", 0]])
        self.assertEqual(run.named("WebView.Navigate"), [[LOCAL + "/"]])
        order = [run.index(m) for m in ("WebView.add_WebResourceRequested", "WebView.AddScriptToExecuteOnDocumentCreated",
                                        "Settings.put_IsSwipeNavigationEnabled", "Controller.put_Bounds",
                                        "Settings.put_AreBrowserAcceleratorKeysEnabled",
                                        "Controller.put_DefaultBackgroundColor",
                                        "WebView.AddWebResourceRequestedFilter", "WebView.Navigate")]
        self.assertEqual(order, sorted(order))
        script, = run.named("WebView.AddScriptToExecuteOnDocumentCreated")
        self.assertIn('Object.defineProperty(window, "external"', script[0])
        self.assertIn("invoke", script[0])
        self.assertIn("window.chrome.webview.postMessage", script[0])

    def test_window_handlers_fit_focus_and_report_moves(self):
        run = self.result
        bounds, client = run.named("Controller.put_Bounds")[-1]
        self.assertEqual(bounds, client)
        self.assertLess(bounds[2], 800)
        moved = next(i for i, c in enumerate(run.calls) if c["m"] == "Step" and c["a"][0] == "move")
        self.assertIn("Controller.NotifyParentWindowPositionChanged", run.methods()[moved:])
        shown = [i for i, c in enumerate(run.calls) if c["m"] == "Controller.put_IsVisible"][-1]
        self.assertIn([0], [c["a"] for c in run.calls[shown:] if c["m"] == "Controller.MoveFocus"])

    def test_window_hidden_until_navigation_completes(self):
        self.assertEqual(self.result.named("ParentVisible"), [[False], [True]])
        visibility = self.result.named("Controller.put_IsVisible")
        self.assertEqual(visibility, [[False], [True]])

    def test_start_page_served_with_scripts_first_in_head(self):
        responses = self.result.responses()
        for address in (LOCAL + "/", LOCAL + "/index.html"):
            page = responses[address]
            self.assertEqual(page["status"], 200)
            self.assertIn("Content-Type: text/html; charset=utf-8", page["headers"])
            self.assertIn("Content-Length: %d" % len(page["body"].encode()), page["headers"])
            head = page["body"].split("<head>", 1)[1].lstrip()
            self.assertTrue(head.startswith('<script src="/tolquen/channel.js"></script>'
                                            '<script src="/tolquen/bridge.js"></script>'), head[:200])
        self.assertEqual(responses[LOCAL + "/"]["body"], responses[LOCAL + "/index.html"]["body"])
        for script in ("/tolquen/channel.js", "/tolquen/bridge.js"):
            self.assertEqual(responses[LOCAL + script]["status"], 200)
        self.assertEqual(responses[LOCAL + "/missing.png"]["status"], 404)

    def test_other_schemes_ports_and_hosts_go_to_the_network(self):
        network = self.result.network()
        for address in ("https://tolquen.localhost/", "http://tolquen.localhost:8080/",
                        "http://elsewhere.example/tolquen.localhost/", "http://bad host/"):
            self.assertIn(address, network)
            self.assertNotIn(address, self.result.responses())
        frames = [a for a in network if a.startswith("https://") and "/animal/taquilla" in a]
        self.assertEqual(len(frames), 1, network)
        self.assertTrue(frames[0].endswith("?app=1"))

    def test_local_address_that_cannot_be_parsed_is_answered_in_process(self):
        response = self.result.responses().get(LOCAL + "/%zz")
        self.assertIsNotNone(response, self.result.network())
        self.assertEqual((response["status"], response["body"]), (400, ""))
        self.assertNotIn(LOCAL + "/%zz", self.result.network())
        self.assertIn("ERR | Unable to parse equest uri http://tolquen.localhost/%zz: ", self.result.stderr)

    def test_every_request_carries_the_token(self):
        requests = self.result.named("Request")
        self.assertGreaterEqual(len(requests), 10)
        for address, headers in requests:
            agent = headers.get("User-Agent")
            self.assertTrue(agent in (" " + TOKEN, "FakeWebView/1.0 " + TOKEN), (address, agent))
        self.assertIn("Unable to parse equest uri http://bad host/: ", self.result.stderr)

    def test_greet_replies(self):
        scripts = self.result.scripts()
        self.assertTrue(any("main.App.Greet-1" in s and "Hello World, It's show time!" in s for s in scripts),
                        scripts)
        expected = {
            "main.App.Greet-2": "error parsing arguments: received 0 arguments to method 'main.App.Greet', expected 1",
            "main.App.Greet-3": "error parsing arguments: received 2 arguments to method 'main.App.Greet', expected 1",
            "main.App.Greet-4": "error parsing arguments: ",
            "main.App.Greet-5": "error parsing arguments: ",
        }
        for id, text in expected.items():
            self.assertTrue(any(id in s and text in s for s in scripts), (id, scripts))
        self.assertFalse(any("main.App.Greet-9" in s for s in scripts), "other origin served")
        self.assertIn("ERR | error parsing arguments: received 0 arguments", self.result.stderr)

    def test_teardown_in_order_after_the_close(self):
        methods = self.result.methods()
        removals = ["WebView.remove_WebResourceRequested", "WebView.remove_NavigationCompleted",
                    "WebView.remove_ProcessFailed", "WebView.remove_WebMessageReceived",
                    "WebView.remove_FrameNavigationStarting", "WebView.remove_FrameNavigationCompleted",
                    "WebView.remove_NewWindowRequested", "Controller.remove_AcceleratorKeyPressed"]
        tail = ["Controller.Close", "Environment.Released"]
        self.assertEqual([m for m in methods if m in removals + tail], removals + tail)
        # Nothing runs on the web view, and no event reaches the program, once its controller is closed.
        after = methods[methods.index("Controller.Close") + 1:]
        self.assertEqual([m for m in after if m.startswith(("WebView.", "Controller.", "Request", "Response"))], [],
                         after)

    def test_keys_forwarded_and_left_unhandled(self):
        self.assertEqual(self.result.named("KeyArgs.put_Handled"), [[False], [False]])
        self.assertEqual(self.result.named("PostedKeyDown"), [[0x74, 0], [0x12, 0]])


def single(name, scenario):
    return Run(name, scenario)


class NewWindows(unittest.TestCase):
    """A page opening windows in a loop gets eight from the runtime in ten seconds; the rest are answered
    handled, with no window, so window.open gives it null."""

    def test_at_most_eight_windows_in_ten_seconds(self):
        popup = "https://popup.example/ad"
        run = single("new-windows", [["load", LOCAL + "/"], ["complete", 1], ["new-window", 1, LOCAL + "/"],
                                     ["new-window", 12, popup], ["sleep", 10500], ["new-window", 3, popup],
                                     ["close"]])
        self.assertEqual(run.exit, 0, run.stderr)
        self.assertEqual([m for m in run.methods() if m.startswith("UNEXPECTED")], [])
        # A window of the start page's origin is never opened, and does not count against the limit.
        handled = [h for _, h in run.named("NewWindow")]
        self.assertEqual(handled, [True] + [False] * 8 + [True] * 4 + [False] * 3)
        # Only the refused ones are touched: the others are left to the runtime as they came.
        self.assertEqual(run.named("NewWindowArgs.put_Handled"), [[True]] * 5)
        self.assertLess(run.index("WebView.add_NewWindowRequested"), run.index("WebView.Navigate"))


class Failures(unittest.TestCase):

    def test_failed_navigation_still_shows_the_window(self):
        run = single("failed-navigation", [["load", LOCAL + "/"], ["complete", 0], ["sleep", 200],
                                           ["check-visible"], ["close"]])
        self.assertEqual(run.exit, 0)
        self.assertEqual(run.named("ParentVisible"), [[True]])

    def test_render_process_failure_before_start_reveals_the_window(self):
        for kind in (1, 3):
            run = single("render-failure-%d" % kind, [["process-failed", kind], ["sleep", 300], ["check-visible"],
                                                      ["complete", 1], ["close"]])
            self.assertEqual(run.exit, 0)
            self.assertEqual(run.named("ParentVisible"), [[True]], kind)
            self.assertEqual(run.named("Controller.put_IsVisible")[0], [True])
            self.assertIn("ERR | WebVie2wProcess failed with kind %d" % kind, run.stderr)

    def test_other_failures_only_log(self):
        run = single("unresponsive", [["process-failed", 2], ["sleep", 300], ["check-visible"],
                                      ["load", LOCAL + "/"], ["complete", 1], ["process-failed", 1],
                                      ["sleep", 100], ["close"]])
        self.assertEqual(run.exit, 0)
        self.assertEqual(run.named("ParentVisible"), [[False]])
        self.assertEqual(run.named("Controller.put_IsVisible"), [[False], [True]])
        self.assertIn("ERR | WebVie2wProcess failed with kind 2", run.stderr)
        self.assertIn("ERR | WebVie2wProcess failed with kind 1", run.stderr)

    def test_browser_process_crash_box_then_exit_minus_one(self):
        run = single("browser-crash", [["process-failed", 0], ["sleep", 2000], ["close"]])
        self.assertEqual(run.exit, 4294967295)
        box, = run.named("Box")
        title, texts, owned, icon = box
        self.assertEqual(title, "Error")
        self.assertIn("The WebView2 process crashed and the application needs to be restarted.", texts)
        self.assertTrue(owned)
        self.assertTrue(icon)
        self.assertNotIn("Step", [c["m"] for c in run.calls[run.index("Box"):]])

    def test_fatal_failures(self):
        cases = [
            ("navigate", [["fail", "WebView.Navigate", "0x80070057"]],
             "Error detected in Webview2:\n "),
            ("environment", [["environment-fail", hex(UNSPECIFIED)]],
             "Error detected in Webview2:\n error creating environmentwith 80004005: "),
            ("controller", [["controller-fail", hex(UNSPECIFIED)]],
             "Error detected in Webview2:\n error creating controller with 80004005: "),
        ]
        for name, scenario, start in cases:
            run = single("fatal-" + name, scenario + [["complete", 1], ["close"]])
            self.assertEqual(run.exit, 1, name)
            stderr = run.stderr.replace("\r\n", "\n")
            self.assertIn(start, stderr, name)
            self.assertEqual(run.named("ParentVisible"), [], name)

    def test_request_that_cannot_be_handed_over_is_logged_and_answered_in_process(self):
        run = single("no-deferral", [["fail", "Args.GetDeferral", hex(UNSPECIFIED)], ["request", LOCAL + "/"],
                                     ["complete", 1], ["close"]])
        self.assertEqual(run.exit, 0)
        line = "ERR | http://tolquen.localhost/: NewRequest failed: "
        self.assertIn(line, run.stderr)
        reason = run.stderr.split(line, 1)[1].splitlines()[0]
        self.assertNotEqual(reason, "")
        self.assertEqual(run.network(), [])
        # The answer carries the failure's text, as the log does.
        response = run.responses()[LOCAL + "/"]
        self.assertEqual((response["status"], response["body"]), (500, reason))

    def test_request_whose_token_cannot_be_set_goes_on_with_a_log_line(self):
        run = single("no-token", [["fail", "RequestHeaders.SetHeader", hex(UNSPECIFIED)], ["request", LOCAL + "/"],
                                  ["complete", 1], ["close"]])
        self.assertEqual(run.exit, 0)
        self.assertIn("ERR | http://tolquen.localhost/: cannot set the User-Agent header: ", run.stderr)
        self.assertEqual(run.responses()[LOCAL + "/"]["status"], 200)

    def test_request_that_cannot_be_read_is_logged_and_answered_in_process(self):
        run = single("unreadable", [["fail", "Args.get_Request", hex(UNSPECIFIED)], ["request", LOCAL + "/"],
                                    ["complete", 1], ["close"]])
        self.assertEqual(run.exit, 0)
        self.assertIn("ERR | Unable to read request: ", run.stderr)
        self.assertEqual(run.responses()[LOCAL + "/"]["status"], 500)
        self.assertEqual(run.network(), [])

    def test_answer_the_web_view_does_not_complete_is_logged(self):
        run = single("not-completed", [["fail", "Deferral.Complete", hex(UNSPECIFIED)], ["request", LOCAL + "/"],
                                       ["complete", 1], ["close"]])
        self.assertEqual(run.exit, 0)
        self.assertIn("ERR | http://tolquen.localhost/: answer not completed: ", run.stderr)

    def test_runtime_that_cannot_be_loaded(self):
        library.rename(library.with_suffix(".real"))
        try:
            library.write_bytes(b"")
            run = single("unloadable", [])
        finally:
            library.unlink()
            library.with_suffix(".real").rename(library)
        self.assertEqual(run.exit, 1)
        self.assertTrue(run.stderr.startswith("Error detected in Webview2:\n error calling Webview2Loader: "),
                        run.stderr)
        self.assertEqual(run.calls, [])

    def test_settings_failure_is_dated(self):
        run = single("fatal-settings", [["fail", "Settings.put_AreDevToolsEnabled", hex(UNSPECIFIED)]])
        self.assertEqual(run.exit, 1)
        self.assertRegex(run.stderr, r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S")
        self.assertNotIn("Error detected in Webview2", run.stderr)
        self.assertNotIn("WebView.Navigate", run.methods())

    def test_close_with_calls_and_requests_in_flight(self):
        steps = [["load", LOCAL + "/"], ["complete", 1]]
        for i in range(1000):
            steps.append(["message", LOCAL + "/", call_message("n%d" % i, id="main.App.Greet-f%d" % i)])
            steps.append(["request", LOCAL + "/index.html?n=%d" % i])
        run = single("close-in-flight", steps + [["close"]])
        self.assertEqual(run.exit, 0, run.stderr)
        self.assertEqual(run.program_lines(), [])
        methods = run.methods()
        self.assertIn("Controller.Close", methods)
        after = methods[methods.index("Controller.Close") + 1:]
        self.assertEqual([m for m in after if m.startswith(("WebView.", "Controller."))], [], after[:20])

    def test_quit_while_waiting_for_the_controller(self):
        for action in ("quit", "close"):
            run = single("quit-during-creation-" + action,
                         [["controller-delay", 1500], ["controller-pending", action]])
            self.assertEqual(run.exit, 0, action)
            self.assertEqual(run.program_lines(), [], action)
            self.assertNotIn("WebView.Navigate", run.methods(), action)
            self.assertEqual([m for m in run.methods() if m.startswith("Settings.")], [], action)
            # The environment made so far does not outlive the run.
            self.assertIn("Environment.Released", run.methods(), action)


if __name__ == "__main__":
    prepare_prefix()
    try:
        result = unittest.main(argv=[sys.argv[0]], verbosity=2, exit=False).result
    finally:
        prefix.close()
    sys.exit(0 if result.wasSuccessful() else 1)
