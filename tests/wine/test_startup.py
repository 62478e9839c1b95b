"""The runtime check's flows end to end: prompt, download over HTTPS from a loopback server whose test
CA the prefix trusts, signature check, installer run and clean-up, the boxes and the error line.

The test program (TolquenTest.exe) is Tolquen built to fetch from https://localhost:<port> and to
accept the test signer; the product keeps the publisher's link and signer."""
import pathlib
import shutil

import harness
from installer_server import Server, make_certificates, sign

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()

MISSING = ("The WebView2 runtime is required. Press Ok to download and install. Note: The installer will "
           "download silently so please wait.")
TOO_OLD = ("The WebView2 runtime needs updating. Press Ok to download and install. Note: The installer will "
           "download silently so please wait.")
FAILED = "The runtime failed to install correctly. Please try again."
LINK = "/fwlink/p/?LinkId=2124703"
MARK = "C:\\installer-ran.txt"


def start(prefix, program, answers):
    """Runs `program`, answers its message boxes in turn; the boxes seen, exit status and stderr."""
    for leftover in (prefix.temp_folder() / "MicrosoftEdgeWebview2Setup.exe", prefix.c_drive(MARK)):
        leftover.unlink(missing_ok=True)
    process = prefix.spawn(program)
    boxes = []
    for answer in answers:
        boxes.append(prefix.wintool(programs["wintool"], "msgbox", answer))
    status, _, err = harness.wait(process, what=f"{pathlib.Path(program).name} after its boxes were answered")
    return boxes, status, err


def error_box_and_line(name, box, status, err, text_check):
    check.equal((box.get("title"), box.get("ok"), box.get("cancel"), box.get("icon"), box.get("owner")),
                ("Error", "1", "0", "1", "0"), f"{name}: an error box (OK, error icon, no owner)")
    check(text_check(box.get("text", "")), f"{name}: the box's text", box.get("text"))
    check.equal(status, 0, f"{name}: exit status 0")
    check.equal(err, f"Error: {box.get('text')}\n", f"{name}: one error line repeating the box")


with harness.Prefix() as prefix:
    folder = prefix.root / "certificates"
    folder.mkdir()
    make_certificates(folder)
    shutil.copy(folder / "ca.der", prefix.c_drive("C:\\ca.der"))
    check.equal(prefix.run(programs["wintool"], "trust", "C:\\ca.der").returncode, 0, "the prefix trusts the test CA")
    installer = prefix.temp_folder() / "MicrosoftEdgeWebview2Setup.exe"

    # Declined, with the product itself: no runtime installed.
    boxes, status, err = start(prefix, programs["Tolquen"], ["cancel"])
    prompt = boxes[0]
    check.equal((prompt.get("title"), prompt.get("text")), ("Missing Requirements", MISSING),
                "declined: the prompt for a missing runtime")
    check.equal((prompt.get("ok"), prompt.get("cancel"), prompt.get("icon"), prompt.get("owner")),
                ("1", "1", "0", "0"), "declined: OK and Cancel, no icon, no owner")
    check.equal((status, err), (0, "Error: WebView2 runtime not installed\n"), "declined: status 0, one error line")

    # No server listening.
    boxes, status, err = start(prefix, programs["TolquenTest"], ["ok", "ok"])
    error_box_and_line("no server", boxes[1], status, err,
                       lambda text: text == f'Get "https://localhost:{args.port}{LINK}": '
                                           "A connection with the server could not be established")
    check(installer.exists() and installer.stat().st_size == 0, "no server: the empty file stays")

    server = Server(args.port, folder)
    unsigned = pathlib.Path(programs["fake_installer_0"]).read_bytes()
    signed_fail = sign(programs["fake_installer_1"], "signer", folder, "fail.exe").read_bytes()
    signed_ok = sign(programs["fake_installer_0"], "signer", folder, "ok.exe").read_bytes()
    signed_other = sign(programs["fake_installer_0"], "other", folder, "other.exe").read_bytes()

    # A program without a signature, reached through redirects: to a path, relative, and absolute.
    server.serve({LINK: (302, "/dl/first"), "/dl/first": (301, "../first"),
                  "/first": (307, f"https://localhost:{args.port}/second"), "/second": (200, unsigned)})
    boxes, status, err = start(prefix, programs["TolquenTest"], ["ok", "ok"])
    check.equal(server.requests, [LINK, "/dl/first", "/first", "/second"], "unsigned: redirects followed")
    error_box_and_line("unsigned", boxes[1], status, err, lambda text: "signature" in text)
    check(not prefix.c_drive(MARK).exists(), "unsigned: never run")

    # Validly signed, but not by the expected publisher.
    server.serve({LINK: (200, signed_other)})
    boxes, status, err = start(prefix, programs["TolquenTest"], ["ok", "ok"])
    error_box_and_line("other signer", boxes[1], status, err, lambda text: "not signed by" in text)
    check(not prefix.c_drive(MARK).exists(), "other signer: never run")

    # Redirects without end: ten requests, then the download fails.
    server.serve({LINK: (302, "/loop/1"), **{f"/loop/{n}": (302, f"/loop/{n + 1}") for n in range(1, 20)}})
    boxes, status, err = start(prefix, programs["TolquenTest"], ["ok", "ok"])
    check.equal(len(server.requests), 10, "redirect loop: ten requests in all")
    error_box_and_line("redirect loop", boxes[1], status, err, lambda text: "stopped after 10 redirects" in text)

    # The installer runs and fails.
    server.serve({LINK: (200, signed_fail)})
    boxes, status, err = start(prefix, programs["TolquenTest"], ["ok", "ok"])
    error_box_and_line("installer fails", boxes[1], status, err, lambda text: text == FAILED)
    check(not installer.exists(), "installer fails: file deleted")
    ran = prefix.c_drive(MARK).read_text(errors="replace") if prefix.c_drive(MARK).exists() else ""
    check(ran.strip().endswith('MicrosoftEdgeWebview2Setup.exe"'), "installer fails: run without arguments", ran)

    # The checked file stays closed to writers, deleters and renamers until the installer has started.
    held = prefix.c_drive("C:\\held\\installer.exe")
    held.parent.mkdir()
    held.write_bytes(signed_fail)
    probe = harness.fields(prefix.run(programs["hold_probe"], "C:\\held\\installer.exe", "Tolquen Test Signer").stdout)
    check.equal((probe.get("verified"), probe.get("write_while_held"), probe.get("delete_while_held"),
                 probe.get("rename_while_held")), ("1", "0", "0", "0"), "hold: nothing can change the checked file")
    check.equal((probe.get("exit_code"), probe.get("write_after_start")), ("1", "1"),
                "hold: the installer starts from it, then it is released")

    # A runtime that is too old, updated successfully: the window opens in the same process.
    prefix.install_runtime("94.0.992.30", library_from=programs.fake_runtime())
    server.serve({LINK: (200, signed_ok)})
    process = prefix.spawn(programs["TolquenTest"])
    prompt = prefix.wintool(programs["wintool"], "msgbox", "ok")
    check.equal(prompt.get("text"), TOO_OLD, "update: the prompt for a runtime that is too old")
    shown = prefix.wintool(programs["wintool"], "window")
    check.equal(shown.get("visible"), "1", "update: the window opens after the installation")
    check(not installer.exists() and prefix.c_drive(MARK).exists(), "update: installer ran and was deleted")
    prefix.run(programs["wintool"], "close")
    status, _, err = harness.wait(process, what="TolquenTest.exe after the update and the close")
    check.equal((status, err), (0, ""), "update: closes with status 0 and nothing written")
    server.close()

check.finish()
