"""What the installer tests share: a test CA with a server certificate for localhost and two code
signers, signing with them, the loopback HTTPS server the test programs download from, and a
loopback proxy in front of it."""
import http.server
import select
import socket
import socketserver
import ssl
import threading
import urllib.parse

import harness


def openssl(*arguments, cwd):
    harness.call(["openssl", *arguments], 60, cwd=cwd, check=True, capture_output=True)


def make_certificates(folder):
    """A test CA, a server certificate for localhost and two code-signing certificates."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Tolquen Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("x509", "-in", "ca.pem", "-outform", "der", "-out", "ca.der", cwd=folder)
    leaves = {"server": ("/CN=localhost", "subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth"),
              "signer": ("/CN=Tolquen Test Signer/O=Tolquen Test Signer", "extendedKeyUsage=codeSigning"),
              "other": ("/CN=Someone Else/O=Someone Else", "extendedKeyUsage=codeSigning")}
    for name, (subject, extensions) in leaves.items():
        (folder / f"{name}.ext").write_text(extensions + "\n")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", subject, cwd=folder)
        openssl("x509", "-req", "-in", f"{name}.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=folder)


def sign(program, certificate, folder, name):
    signed = folder / name
    harness.call(["osslsigncode", "sign", "-certs", folder / f"{certificate}.pem", "-key",
                  folder / f"{certificate}.key", "-h", "sha256", "-in", program, "-out", signed], 60,
                 check=True, capture_output=True)
    return signed


class Server:
    """HTTPS on loopback: `routes` maps a path to (status, Location or body bytes); requests are recorded."""

    def __init__(self, port, folder):
        self.routes = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                # A request through a proxy may name the whole address (absolute form): servers take it.
                path = urllib.parse.urlsplit(self.path)
                path = (path.path or "/") + (f"?{path.query}" if path.query else "") if path.scheme else self.path
                server.requests.append(path)
                status, answer = server.routes.get(path, (404, b"not here"))
                self.send_response(status)
                if isinstance(answer, str):
                    self.send_header("Location", answer)
                    answer = b""
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *_):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(folder / "server.pem", folder / "server.key")
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def serve(self, routes):
        self.routes = routes
        self.requests = []

    def close(self):
        self.httpd.shutdown()


class Proxy:
    """An HTTP proxy on loopback: tunnels CONNECT requests and serves its own auto-configuration
    script at /proxy.pac; every request line is recorded."""

    def __init__(self, port):
        self.requests = []
        self.script = f'function FindProxyForURL(url, host) {{ return "PROXY 127.0.0.1:{port}"; }}'
        proxy = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                line = self.rfile.readline().decode("latin-1").strip()
                while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                proxy.requests.append(line)
                method, target = (line.split(" ") + ["", ""])[:2]
                if method == "GET" and target.endswith("/proxy.pac"):
                    body = proxy.script.encode()
                    self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                     b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
                    return
                if method != "CONNECT":
                    self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                    return
                host, _, port = target.rpartition(":")
                try:
                    upstream = socket.create_connection((host, int(port)), timeout=30)
                except (OSError, ValueError):
                    self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
                    return
                self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self.wfile.flush()
                with upstream:
                    self.tunnel(self.connection, upstream)

            @staticmethod
            def tunnel(client, upstream):
                peers = {client: upstream, upstream: client}
                while True:
                    ready, _, _ = select.select(list(peers), [], [], 60)
                    if not ready:
                        return
                    for end in ready:
                        data = end.recv(65536)
                        if not data:
                            return
                        peers[end].sendall(data)

        class Threading(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        self.server = Threading(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
