#!/usr/bin/python3
"""Silent printing on Windows is the runtime's kiosk printing: the one thing that differs between the
two kinds of Tolquen.exe is the additional browser arguments in the environment options, as the fake
WebView2 runtime (tests/fakewebview2) reads them through the options object's getters. Both programs
run one normal start, the page loaded and the window closed. Run under a virtual display.
"""
import argparse
import json
import pathlib
import sys
import unittest

import harness

parser = argparse.ArgumentParser()
parser.add_argument("--programs", nargs="+", required=True, help="folders holding the test programs")
parser.add_argument("--silent", required=True, help="Tolquen.exe built with silent printing")
parser.add_argument("--port", type=int, default=47443)
args, rest = parser.parse_known_args()
programs = harness.Programs(args.programs)
RUNTIME_VERSION = "100.0.1000.0"
LOCAL = "http://tolquen.localhost"
prefix = None


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def options_of(name, program):
    """The options the fake runtime recorded when `program` asked for its environment, and its exit."""
    folder = prefix.root / name
    folder.mkdir()
    log_path = folder / "calls.jsonl"
    scenario_path = folder / "scenario.txt"
    scenario = [["load", LOCAL + "/"], ["complete", 1], ["sleep", 200], ["close"]]
    scenario_path.write_text("\n".join("\t".join(str(x) for x in step) for step in scenario) + "\n")
    env = dict(TOLQUEN_FAKE_WV2_LOG=windows_path(log_path), TOLQUEN_FAKE_WV2_SCENARIO=windows_path(scenario_path))
    process = prefix.spawn(programs["report_exit"], program, env=env)
    _, out, stderr = harness.wait(process, harness.STALL_SECONDS, f"Tolquen.exe ({name})", log=log_path, total=180)
    calls = [json.loads(line) for line in log_path.read_text(encoding="utf-8").splitlines() if line.strip()]
    created = [c["a"] for c in calls if c["m"] == "CreateEnvironment"]
    exit_code = int(out.split("exit=")[1].split()[0]) if "exit=" in out else None
    return created, exit_code, stderr, [c["m"] for c in calls]


class EnvironmentOptions(unittest.TestCase):
    def test_kiosk_printing_only_where_pages_print_silently(self):
        cases = [
            ("dialog", programs["Tolquen"], "--disable-features=msSmartScreenProtection"),
            ("silent", pathlib.Path(args.silent), "--disable-features=msSmartScreenProtection --kiosk-printing"),
        ]
        for name, program, arguments in cases:
            with self.subTest(name):
                created, exit_code, stderr, methods = options_of(name, program)
                self.assertEqual(exit_code, 0, stderr)
                (_, _, _, options, _), = created
                self.assertEqual(options, {"arguments": arguments, "language": "", "target": "86.0.616.0",
                                           "sso": False})
                # The page loaded and was shown as in every start.
                self.assertIn("WebView.Navigate", methods)
                self.assertEqual([m for m in methods if m.startswith("UNEXPECTED")], [])


def main():
    global prefix
    with harness.Prefix() as made:
        prefix = made
        folder = prefix.install_runtime(RUNTIME_VERSION, with_library=False)
        library = prefix.c_drive(folder) / "EBWebView/x64/EmbeddedBrowserWebView.dll"
        library.parent.mkdir(parents=True, exist_ok=True)
        library.write_bytes(programs.fake_runtime().read_bytes())
        prefix.start()
        result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
