"""Signing in the MSI build: with a certificate made here, Tolquen.exe inside the package and the package
itself carry signatures that osslsigncode accepts; the password never shows; without a certificate
nothing is signed and the build says so once; a wrong or missing password fails the build.

  python3 test_signing.py --build-msi COMMAND...   (build_msi.sh with --exe, --icon, --version)
"""
import argparse
import os
import pathlib
import secrets
import subprocess
import sys
import tempfile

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


def verify(path, ca):
    result = run(["osslsigncode", "verify", "-CAfile", str(ca), "-in", str(path)])
    return result.returncode == 0 and "Signature verification: ok" in result.stdout, result.stdout + result.stderr


def packaged_program(msi, folder):
    """Tolquen.exe as the package holds it."""
    run(["msiextract", "-C", str(folder), str(msi)])
    found = list(pathlib.Path(folder).rglob("Tolquen.exe"))
    return found[0] if len(found) == 1 else None


with tempfile.TemporaryDirectory(prefix="tolquen-signing-") as work:
    work = pathlib.Path(work)
    password = secrets.token_urlsafe(16)
    key, cert, pfx = work / "key.pem", work / "cert.pem", work / "signer.pfx"
    made = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                "-days", "2", "-subj", "/CN=Tolquen Packaging Test Signer",
                "-addext", "extendedKeyUsage=codeSigning", "-addext", "keyUsage=digitalSignature"])
    exported = run(["openssl", "pkcs12", "-export", "-inkey", str(key), "-in", str(cert), "-out", str(pfx),
                    "-passout", "env:TOLQUEN_TEST_PFX_PASSWORD"],
                   env=dict(os.environ, TOLQUEN_TEST_PFX_PASSWORD=password))
    check(made.returncode == 0 and exported.returncode == 0, "test certificate made", made.stderr + exported.stderr)

    signed = work / "signed.msi"
    env = dict(os.environ, TOLQUEN_SIGN_PASSWORD=password)
    built = run([*args.build_msi, "--output", str(signed), "--pfx", str(pfx)], env=env)
    output = built.stdout + built.stderr
    check(built.returncode == 0, "a build with a certificate succeeds", output)
    check(password not in output, "the password never shows")
    check(NOT_SIGNING not in output, "it does not claim to be unsigned")
    ok, detail = verify(signed, cert)
    check(ok, "the package's signature verifies", detail)
    program = packaged_program(signed, work / "signed")
    ok, detail = verify(program, cert) if program else (False, "no Tolquen.exe in the package")
    check(ok, "the packaged program's signature verifies", detail)
    check("Tolquen Packaging Test Signer" in detail, "signed by the given certificate", detail)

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
