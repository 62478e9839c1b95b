"""The WebView2 runtime lookup against real registry keys and folders of a Wine prefix."""
import shutil

import harness

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()

STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
DEV = "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"
CANARY = "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
CLIENT_STATE = "Software\\Microsoft\\EdgeUpdate\\ClientState\\"
LIBRARY = "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"

# (name, installations, expected line). An installation is (root, channel, EBWebView value, library
# present); the value is a folder text or, to be of the wrong type, a number.
CASES = [
    ("nothing installed", [], "absent"),
    ("stable under HKLM", [("HKLM32", STABLE, "C:\\rt\\a\\120.0.2210.91", True)],
     "found 120.0.2210.91 C:\\rt\\a\\120.0.2210.91" + LIBRARY),
    ("beta under HKCU", [("HKCU", BETA, "C:\\rt\\b\\110.0.1.2\\", True)],
     "found 110.0.1.2 beta C:\\rt\\b\\110.0.1.2" + LIBRARY),
    ("same channel under both roots: HKLM decides",
     [("HKCU", DEV, "C:\\rt\\c\\115.0.0.0", True), ("HKLM32", DEV, "C:\\rt\\d\\100.0.0.0", True)],
     "found 100.0.0.0 dev C:\\rt\\d\\100.0.0.0" + LIBRARY),
    ("older than the floor counts as absent",
     [("HKLM32", STABLE, "C:\\rt\\e\\86.0.615.99", True), ("HKCU", CANARY, "C:\\rt\\f\\95.0.1.0", True)],
     "found 95.0.1.0 canary C:\\rt\\f\\95.0.1.0" + LIBRARY),
    ("folder without the client library is skipped",
     [("HKLM32", STABLE, "C:\\rt\\g\\120.0.0.0", False), ("HKLM32", DEV, "C:\\rt\\h\\119.0.0.0", True)],
     "found 119.0.0.0 dev C:\\rt\\h\\119.0.0.0" + LIBRARY),
    ("an old stable runtime stops the search before a newer beta",
     [("HKLM32", STABLE, "C:\\rt\\i\\94.0.992.30", True), ("HKLM32", BETA, "C:\\rt\\j\\120.0.0.0", True)],
     "found 94.0.992.30 C:\\rt\\i\\94.0.992.30" + LIBRARY),
    ("empty value and unparsable folder name are skipped",
     [("HKLM32", STABLE, "", True), ("HKCU", STABLE, "C:\\rt\\k\\current", True),
      ("HKCU", BETA, "C:\\rt\\l\\100.0.0.0", True)],
     "found 100.0.0.0 beta C:\\rt\\l\\100.0.0.0" + LIBRARY),
    ("a relative folder is taken from the executable's folder",
     [("HKLM32", STABLE, "rt\\101.0.0.0", True)], "found 101.0.0.0 C:\\probe\\rt\\101.0.0.0" + LIBRARY),
    ("a value of the wrong type stops the search",
     [("HKLM32", STABLE, 5, True), ("HKLM32", BETA, "C:\\rt\\m\\120.0.0.0", True)],
     "error unexpected key value type"),
]

ALL_KEYS = [(root, channel) for root in ("HKLM32", "HKCU") for channel in (STABLE, BETA, DEV, CANARY)]

with harness.Prefix() as prefix:
    probe = prefix.c_drive("C:\\probe\\lookup_probe.exe")
    probe.parent.mkdir(parents=True)
    shutil.copy(programs["lookup_probe"], probe)
    for name, installations, expected in CASES:
        changes = [(root, CLIENT_STATE + channel, None, True) for root, channel in ALL_KEYS]
        for root, channel, folder, library in installations:
            changes.append((root, CLIENT_STATE + channel, {"EBWebView": folder}, False))
            if library and isinstance(folder, str) and folder:
                base = prefix.c_drive(folder if ":" in folder else "C:\\probe\\" + folder)
                (base / "EBWebView/x64").mkdir(parents=True, exist_ok=True)
                (base / "EBWebView/x64/EmbeddedBrowserWebView.dll").touch()
        prefix.import_registry(changes)
        result = prefix.run("C:\\probe\\lookup_probe.exe")
        if not result.stdout.strip():
            # The probe always prints a line; none at all means Wine did not run it to the end, which
            # says nothing about the lookup: show why, then run it once more.
            print(f"note {name}: no output (status {result.returncode}): {result.stderr.strip()!r}", flush=True)
            result = prefix.run("C:\\probe\\lookup_probe.exe")
        check.equal(result.stdout.strip(), expected, name)

check.finish()
