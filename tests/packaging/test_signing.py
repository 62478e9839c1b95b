"""Signing in the MSI build: with a certificate made here, Tolquen.exe inside the package and the package
itself carry signatures that osslsigncode accepts; the password never shows; without a certificate
nothing is signed and the build says so once; a wrong or missing password fails the build.

  python3 test_signing.py --build-msi COMMAND...   (build_msi.sh with --exe, --icon, --version)
"""
import argparse
import http.server
import os
import pathlib
import secrets
import subprocess
import sys
import tempfile
import threading

parser = argparse.ArgumentParser()
parser.add_argument("--build-msi", nargs=argparse.REMAINDER, required=True)
args = parser.parse_args()
failed = []
NOT_SIGNING = "Not signing"


def check(held, name, detail=""):
    print(("ok   " if held else "FAIL ") + name + ("" if held else f": {detail}"), flush=True)
    if not held:
        failed.append(name)


def run(command, env=None):
    return subprocess.run(command, capture_output=True, text=True, env=env)


def verify(path, ca, tsa=None):
    command = ["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)]
    command += ["-TSA-CAfile", str(tsa)] if tsa else []
    result = run(command)
    ok = result.returncode == 0 and "Signature verification: ok" in result.stdout
    if tsa:
        ok = ok and "Timestamp Server Signature verification: ok" in result.stdout
    return ok, result.stdout + result.stderr


def certificate(folder, name, usage):
    key, cert = folder / f"{name}.key", folder / f"{name}.pem"
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                "-days", "2", "-subj", f"/CN={name}", "-addext", f"extendedKeyUsage=critical,{usage}",
                "-addext", "keyUsage=critical,digitalSignature"])
    check(made.returncode == 0, f"certificate {name} made", made.stderr)
    return key, cert


TSA_CONFIG = """[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {serial}
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.2
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


class TimeStamper(http.server.BaseHTTPRequestHandler):
    """An RFC 3161 time-stamping server on loopback, answering with openssl ts."""

    def do_POST(self):
        with tempfile.TemporaryDirectory() as folder:
            query, reply = pathlib.Path(folder, "query"), pathlib.Path(folder, "reply")
            query.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
            made = run(["openssl", "ts", "-reply", "-config", str(self.server.config), "-queryfile", str(query),
                        "-signer", str(self.server.cert), "-inkey", str(self.server.key), "-out", str(reply)])
            body = reply.read_bytes() if made.returncode == 0 else b""
        self.send_response(200 if body else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *_):
        pass


def packaged_program(msi, folder):
    """Tolquen.exe as the package holds it."""
    run(["msiextract", "-C", str(folder), str(msi)])
    found = list(pathlib.Path(folder).rglob("Tolquen.exe"))
    return found[0] if len(found) == 1 else None


with tempfile.TemporaryDirectory(prefix="tolquen-signing-") as work:
    work = pathlib.Path(work)
    password = secrets.token_urlsafe(16)
    key, cert = certificate(work, "Tolquen Packaging Test Signer", "codeSigning")
    pfx = work / "signer.pfx"
    exported = run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(pfx),
                    "-passout", "env:TOLQUEN_TEST_PFX_PASSWORD"],
                   env=dict(os.environ, TOLQUEN_TEST_PFX_PASSWORD=password))
    check(exported.returncode == 0, "test certificate exported with its password", exported.stderr)

    stamper = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStamper)
    stamper.key, stamper.cert = certificate(work, "Tolquen Test Time Stamper", "timeStamping")
    stamper.config = work / "tsa.cnf"
    stamper.config.write_text(TSA_CONFIG.format(serial=work / "tsa-serial"))
    (work / "tsa-serial").write_text("01\n")
    threading.Thread(target=stamper.serve_forever, daemon=True).start()
    stamp_url = f"http://127.0.0.1:{stamper.server_address[1]}/"

    for name, extra, tsa in [("signed", [], None),
                             ("signed and time-stamped", ["--timestamp", stamp_url], stamper.cert)]:
        signed = work / f"{name}.msi"
        env = dict(os.environ, TOLQUEN_SIGN_PASSWORD=password)
        built = run([*args.build_msi, "--output", str(signed), "--pfx", str(pfx), *extra], env=env)
        output = built.stdout + built.stderr
        check(built.returncode == 0, f"{name}: the build succeeds", output)
        check(password not in output, f"{name}: the password never shows")
        check(NOT_SIGNING not in output, f"{name}: it does not claim to be unsigned")
        ok, detail = verify(signed, cert, tsa)
        check(ok, f"{name}: the package's signature verifies", detail)
        program = packaged_program(signed, work / name)
        ok, detail = verify(program, cert, tsa) if program else (False, "no Tolquen.exe in the package")
        check(ok, f"{name}: the packaged program's signature verifies", detail)
        check("Tolquen Packaging Test Signer" in detail, f"{name}: signed by the given certificate", detail)
    stamper.shutdown()

    unsigned = work / "unsigned.msi"
    environment = {k: v for k, v in os.environ.items() if k != "TOLQUEN_SIGN_PASSWORD"}
    built = run([*args.build_msi, "--output", str(unsigned)], env=environment)
    check(built.returncode == 0, "a build without a certificate succeeds", built.stderr)
    check((built.stdout + built.stderr).count(NOT_SIGNING) == 1, "and says once that it signs nothing",
          built.stdout + built.stderr)
    program = packaged_program(unsigned, work / "unsigned")
    check(program is not None and not verify(program, cert)[0] and not verify(unsigned, cert)[0],
          "nothing in it is signed")

    for name, environment in [("a wrong password", dict(os.environ, TOLQUEN_SIGN_PASSWORD="not-" + password)),
                              ("no password", environment)]:
        output_file = work / "refused.msi"
        built = run([*args.build_msi, "--output", str(output_file), "--pfx", str(pfx)], env=environment)
        text = built.stdout + built.stderr
        check(built.returncode != 0 and not output_file.exists(), f"{name}: the build fails, no package", text)
        check(password not in text, f"{name}: the password never shows")

sys.exit(1 if failed else 0)
