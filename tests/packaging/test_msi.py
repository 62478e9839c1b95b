"""The MSI under Wine, in a fresh prefix: silent install, the installed program run from Program Files
against the fake WebView2 runtime, its event source, refusal of the same and of an older version,
upgrade to a newer build's package, silent removal.

  scripts/xvfb.sh 1920x1200x24 python3 test_msi.py --programs DIRS... --msi PATH --version X.Y.Z
      --next-msi PATH --next-version X.Y.Z --build-msi COMMAND...
"""
import argparse
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "wine"))
import harness  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--programs", nargs="+", required=True)
parser.add_argument("--msi", required=True)
parser.add_argument("--version", required=True)
parser.add_argument("--next-msi", required=True)
parser.add_argument("--next-version", required=True)
parser.add_argument("--build-msi", nargs=argparse.REMAINDER, required=True,
                    help="the packaging command for Tolquen.exe at --version, without --output")
args = parser.parse_args()
programs = harness.Programs(args.programs)
check = harness.Checks()

PROGRAM = "C:\\Program Files\\Tolquen\\Tolquen.exe"
UNINSTALL = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
EVENT_SOURCE = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tolquen"
# What the event viewer needs to show the program's events with their text: the message table's file.
EVENT_SOURCE_VALUES = {"EventMessageFile": ("REG_EXPAND_SZ", PROGRAM), "TypesSupported": ("REG_DWORD", "0x7")}
REFUSED = "This version of Tolquen or a newer one is already installed on this computer."
# Windows puts a per-machine shortcut into the common Start menu; Wine into the user's.
SHORTCUTS = ("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Tolquen.lnk",
             "C:\\users\\{user}\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Tolquen.lnk")


def windows_path(path):
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def msiexec(prefix, *arguments):
    log = prefix.root / f"msiexec-{getattr(prefix, 'runs', 0) + 1}.log"
    result = prefix.run("msiexec", *arguments, "/l*v", windows_path(log), timeout=300)
    # Wine hands on the low byte of the installer's result: 1603 arrives as 67.
    return result.returncode


def entries(prefix):
    """The programs' uninstall entries named Tolquen: {key: {value: data}}."""
    found, key = {}, None
    for line in prefix.run("reg", "query", UNINSTALL, "/s").stdout.splitlines():
        if line.startswith("HKEY_"):
            key = line.strip()
            found[key] = {}
        elif key and line.startswith("    ") and "REG_" in line:
            name, _, data = line.strip().partition("    ")
            found[key][name] = data.partition("    ")[2]
    return {k: v for k, v in found.items() if v.get("DisplayName") == "Tolquen"}


def event_source(prefix):
    """The values of the program's event source key, {name: (type, data)}; None without the key."""
    result = prefix.run("reg", "query", EVENT_SOURCE)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.splitlines():
        if line.startswith("    ") and "REG_" in line:
            name, kind, data = (line.strip().split("    ") + ["", ""])[:3]
            values[name] = (kind, data.strip())
    return values


def user(prefix):
    return next(u.name for u in prefix.c_drive("C:\\users").iterdir() if u.name != "Public")


def shortcuts(prefix):
    return [s for s in (p.format(user=user(prefix)) for p in SHORTCUTS) if prefix.c_drive(s).exists()]


def installed_version(prefix):
    found = harness.fields(prefix.run(programs["wintool"], "resources", PROGRAM).stdout)
    return found.get("file_version"), found.get("ProductVersion")


def one_entry(prefix, version, name):
    found = entries(prefix)
    check.equal(len(found), 1, f"{name}: one entry in the installed programs")
    entry = next(iter(found.values()), {})
    check.equal((entry.get("DisplayVersion"), entry.get("Publisher")), (version, "Kelmar"),
                f"{name}: the entry shows version {version} and publisher Kelmar")
    return entry


def refused(prefix, package, name):
    """A package that must not install over the installed one: refused, with the reason said."""
    before = entries(prefix)
    status = msiexec(prefix, "/i", windows_path(package), "/qn")
    check(status in (1603, 1603 & 0xFF), f"{name}: silent install refused", status)
    # With the basic interface the reason shows in a box.
    installer = prefix.spawn("msiexec", "/i", windows_path(package), "/qb")
    box = harness.fields(prefix.run(programs["wintool"], "msgbox", "ok", 60000).stdout)
    harness.wait(installer, 120)
    check(REFUSED in box.get("text", ""), f"{name}: the installer says why", box)
    check.equal(entries(prefix), before, f"{name}: the installed entry stays")


with harness.Prefix() as prefix:
    prefix.install_runtime("120.0.2210.91", library_from=programs.fake_runtime())

    status = msiexec(prefix, "/i", windows_path(args.msi), "/qn")
    check.equal(status, 0, "silent install succeeds")
    check(prefix.c_drive(PROGRAM).is_file(), "Tolquen.exe in Program Files\\Tolquen")
    check.equal(len(shortcuts(prefix)), 1, "one Start-menu shortcut")
    link = prefix.c_drive(shortcuts(prefix)[0]).read_bytes() if shortcuts(prefix) else b""
    check(any(PROGRAM.encode(code) in link for code in ("ascii", "utf-16-le")), "the shortcut starts the program")
    check.equal(installed_version(prefix), (f"{args.version}.0", args.version), "the program of this build")
    entry = one_entry(prefix, args.version, "install")
    check("MsiExec.exe /X{" in entry.get("UninstallString", ""), "removable through the installer")
    check.equal(entry.get("InstallLocation"), "C:\\Program Files\\Tolquen\\", "the entry names the folder")
    check.equal(event_source(prefix), EVENT_SOURCE_VALUES, "the event source of the Application log")
    icons = [p for p in prefix.c_drive("C:\\windows\\Installer").rglob("*.ico")]
    check(len(icons) == 1, "the product's icon is kept for the installed programs", icons)

    tolquen = prefix.spawn(PROGRAM)
    shown = harness.fields(prefix.run(programs["wintool"], "window", 60000).stdout)
    check.equal(shown.get("title"), "Tolquen", "the installed program shows its window")
    prefix.run(programs["wintool"], "close")
    status, _, err = harness.wait(tolquen)
    check.equal((status, err), (0, ""), "closing it ends it with status 0, silently")

    same = prefix.root / "same.msi"
    rebuilt = subprocess.run([*args.build_msi, "--output", str(same)], capture_output=True, text=True)
    check(rebuilt.returncode == 0, "another package of the same version builds", rebuilt.stderr)
    refused(prefix, same, "same version")

    status = msiexec(prefix, "/i", windows_path(args.next_msi), "/qn")
    check.equal(status, 0, "newer package installs silently")
    one_entry(prefix, args.next_version, "upgrade")
    check.equal(installed_version(prefix), (f"{args.next_version}.0", args.next_version),
                "upgrade: the newer program replaced the older")
    check.equal(len(shortcuts(prefix)), 1, "upgrade: one Start-menu shortcut")
    check.equal(event_source(prefix), EVENT_SOURCE_VALUES, "upgrade: the event source stays")

    refused(prefix, args.msi, "older version")

    # The web view's profile, named like the executable, belongs to the user and outlives the program.
    profile = prefix.c_drive(f"C:\\users\\{user(prefix)}\\AppData\\Roaming\\Tolquen.exe")
    profile.mkdir(parents=True, exist_ok=True)
    (profile / "kept").write_text("session")
    status = msiexec(prefix, "/x", windows_path(args.next_msi), "/qn")
    check.equal(status, 0, "silent removal succeeds")
    check(not prefix.c_drive("C:\\Program Files\\Tolquen").exists(), "removal leaves no program folder")
    check.equal(shortcuts(prefix), [], "removal leaves no shortcut")
    check.equal(entries(prefix), {}, "removal leaves no entry")
    check.equal(event_source(prefix), None, "removal takes the event source's key away")
    check((profile / "kept").exists(), "removal leaves the user's profile (the terminal's session)")

check.finish()
