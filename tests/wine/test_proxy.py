"""The installer download behind the user's proxy: a loopback proxy in front of the loopback HTTPS
server, configured in the prefix's connection settings, fixed or through an auto-configuration
script. The prefix reports Windows 7, where the program reads those settings itself; on 8.1 and
later it leaves them to WinHTTP's automatic proxy, which Wine resolves without the user's settings.
The certificate and signature rules stay those of the product: the test CA is trusted by the
prefix, the installer carries the test signer's signature."""
import shutil
import struct

import harness
from installer_server import Proxy, Server, make_certificates, sign

args = harness.arguments()
programs = harness.Programs(args.programs)
check = harness.Checks()

FAILED = "The runtime failed to install correctly. Please try again."
LINK = "/fwlink/p/?LinkId=2124703"
PROXY_PORT = args.port + 1
CLOSED_PORT = args.port + 2
SETTINGS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections"


def connection_settings(proxy="", script=""):
    """The browser's connection settings as the system stores them: version, counter, flags (1 direct,
    2 fixed proxy, 4 script), then the proxy, the bypass list and the script's address."""
    flags = 1 | (2 if proxy else 0) | (4 if script else 0)
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, "", script):
        blob += struct.pack("<I", len(text)) + text.encode()
    return blob + bytes(32)


def download(prefix, settings):
    """Runs the test program with these settings, accepting the prompt: the error box's text and
    the exit status."""
    prefix.set_registry("HKCU", SETTINGS_KEY, {"DefaultConnectionSettings": settings})
    prefix.temp_folder().joinpath("MicrosoftEdgeWebview2Setup.exe").unlink(missing_ok=True)
    process = prefix.spawn(programs["TolquenTest"])
    boxes = [prefix.wintool(programs["wintool"], "msgbox", "ok") for _ in range(2)]
    status, _, _ = harness.wait(process, what="TolquenTest.exe after its boxes were answered")
    return boxes[1].get("text"), status


with harness.Prefix() as prefix:
    prefix.set_registry("HKCU", "Software\\Wine", {"Version": "win7"})
    folder = prefix.root / "certificates"
    folder.mkdir()
    make_certificates(folder)
    shutil.copy(folder / "ca.der", prefix.c_drive("C:\\ca.der"))
    check.equal(prefix.run(programs["wintool"], "trust", "C:\\ca.der").returncode, 0, "the prefix trusts the test CA")

    server = Server(args.port, folder)
    proxy = Proxy(PROXY_PORT)
    installer = sign(programs["fake_installer_1"], "signer", folder, "fail.exe").read_bytes()
    target = f"CONNECT localhost:{args.port} HTTP/1.1"

    # A fixed proxy: the installer comes through it, is checked and runs (and fails, as built).
    server.serve({LINK: (200, installer)})
    text, status = download(prefix, connection_settings(proxy=f"127.0.0.1:{PROXY_PORT}"))
    check.equal(proxy.requests, [target], "fixed proxy: the download goes through it")
    check.equal((text, status, server.requests), (FAILED, 0, [LINK]), "fixed proxy: the installer came and ran")

    # An auto-configuration script names the proxy, for every request of the redirects.
    proxy.requests = []
    server.serve({LINK: (302, "/second"), "/second": (200, installer)})
    text, status = download(prefix, connection_settings(script=f"http://127.0.0.1:{PROXY_PORT}/proxy.pac"))
    check("GET" in proxy.requests[0] and "/proxy.pac" in proxy.requests[0], "script: fetched from its address",
          str(proxy.requests))
    check.equal([r for r in proxy.requests if r.startswith("CONNECT")], [target, target],
                "script: both requests go through the proxy it names")
    check.equal((text, status, server.requests), (FAILED, 0, [LINK, "/second"]), "script: the installer came and ran")

    # A proxy that does not answer fails the download; nothing goes around it.
    server.serve({LINK: (200, installer)})
    text, status = download(prefix, connection_settings(proxy=f"127.0.0.1:{CLOSED_PORT}"))
    check.equal((text, status), (f'Get "https://localhost:{args.port}{LINK}": '
                                 "A connection with the server could not be established", 0),
                "proxy down: the download fails")
    check.equal(server.requests, [], "proxy down: no request reaches the server around the proxy")
    proxy.close()
    server.close()

check.finish()
