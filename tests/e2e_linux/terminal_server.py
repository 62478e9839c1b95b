"""A stand-in for the operator's remote terminal, on loopback only, recording every request.

Run as a script it serves until interrupted:  python3 terminal_server.py [--port 8478]
"""

import argparse
import http.server
import json
import os
import socket
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
from deadline import wait_until  # noqa: E402

TERMINAL_PAGE = """<!DOCTYPE html>
<html lang="en">
  <head>
    <meta charset="UTF-8">
    <title>Remote terminal</title>
    <link rel="stylesheet" href="/animal/terminal.css">
  </head>
  <body>
    <h1>Taquilla</h1>
    <p>Local test terminal: the shell's start page frames this page.</p>
    <p id="agent"></p>
    <input id="field" value="editable">
    <script>
      document.title = "Changed by the terminal";
      document.getElementById("agent").textContent = navigator.userAgent;
      fetch("/report/terminal", {
        method: "POST",
        body: JSON.stringify({
          userAgent: navigator.userAgent,
          bridgeRoot: typeof window.tolquen,
          external: typeof (window.external && window.external.invoke),
          origin: location.origin,
        }),
      });
      // The viewport's width in CSS pixels, reported whenever it changes (zooming changes it).
      let width = 0;
      const reportWidth = () => {
        if (innerWidth !== width) {
          width = innerWidth;
          fetch("/report/width", { method: "POST", body: JSON.stringify({ innerWidth: width }) });
        }
      };
      reportWidth();
      setInterval(reportWidth, 100);
    </script>
  </body>
</html>
"""

# A frame the soak page opens and closes: it keeps cookies and storage of the terminal's origin and
# holds a frame of its own.
NESTED_PAGE = """<!DOCTYPE html>
<html lang="en">
  <head><meta charset="UTF-8"><title>Nested</title></head>
  <body>
    <iframe src="/animal/terminal.css"></iframe>
    <script>
      const n = new URLSearchParams(location.search).get("n");
      document.cookie = "soak_nested=" + n + "; Max-Age=600; Path=/";
      try { localStorage.setItem("nested", n.repeat(200)); } catch (error) {}
    </script>
  </body>
</html>
"""

TERMINAL_CSS = "body { font-family: sans-serif; background: #f4f1e8; } h1 { color: #1b2636; }\n"


class Recorder:
    """Every request the server saw, and the reports pages posted, in arrival order."""

    def __init__(self):
        self.lock = threading.Condition()
        self.requests = []
        self.reports = {}
        # Values pages read from /control/<name>: how a test steers a page that runs on its own.
        self.controls = {}
        # Long runs keep no list of requests, only their number.
        self.keep_requests = True
        self.request_count = 0

    def add_request(self, entry):
        with self.lock:
            self.request_count += 1
            if self.keep_requests:
                self.requests.append(entry)
            self.lock.notify_all()

    def add_report(self, name, body):
        with self.lock:
            self.reports[name] = body
            self.lock.notify_all()

    def wait_for(self, predicate, timeout, what=None, progress=None, detail=None):
        """Waits until predicate(self) is true and returns its value; past the deadline fails naming
        `what` (see deadline.wait_until), with `progress(self)` as the progress."""

        def ready():
            with self.lock:
                value = predicate(self)
                if not value:
                    self.lock.wait(0.1)  # a new request or report wakes it at once
                return value

        def moved():
            with self.lock:
                return progress(self)

        return wait_until(ready, timeout, what, step=0, progress=moved if progress else None, detail=detail)

    def wait_report(self, name, timeout, progress=None, detail=None):
        return self.wait_for(lambda r: r.reports.get(name), timeout,
                             f"the page's report /report/{name} never reached the terminal server", progress, detail)

    def wait_request(self, path_prefix, timeout, detail=None):
        def find(recorder):
            return next((r for r in recorder.requests if r["path"].startswith(path_prefix)), None)

        return self.wait_for(find, timeout, f"request {path_prefix} never reached the terminal server",
                             detail=detail)


def make_handler(recorder, terminal_delay, set_cookie, page, routes, terminal_status=200, terminal_headers=()):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def record(self, body=b""):
            recorder.add_request(
                {
                    "method": self.command,
                    "path": self.path,
                    "headers": {k: v for k, v in self.headers.items()},
                    "user_agent": self.headers.get("User-Agent"),
                    "body": body.decode("utf-8", "replace"),
                    "time": time.monotonic(),
                }
            )

        def send(self, status, content_type, body, cookie=None, headers=()):
            self.send_response(status)
            if cookie:
                self.send_header("Set-Cookie", cookie)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            # Pages of the local origin post their reports here.
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.record()
            path = urllib.parse.urlsplit(self.path).path
            if path == "/animal/taquilla":
                if terminal_delay:
                    time.sleep(terminal_delay)
                cookie = "tolquen_session=kept; Max-Age=86400; Path=/" if set_cookie else None
                self.send(terminal_status, "text/html; charset=utf-8", page.encode(), cookie, terminal_headers)
            elif path == "/animal/terminal.css":
                self.send(200, "text/css", TERMINAL_CSS.encode())
            elif path == "/soak/nested":
                self.send(200, "text/html; charset=utf-8", NESTED_PAGE.encode())
            elif path.startswith("/control/"):
                with recorder.lock:
                    value = recorder.controls.get(path[len("/control/"):], "")
                self.send(200, "text/plain", value.encode())
            elif path in routes:
                status, content_type, body, *headers = routes[path]
                if callable(body):
                    body = body(self.path)  # an answer of its own to each request
                self.send(status, content_type, body.encode() if isinstance(body, str) else body,
                          headers=headers[0] if headers else ())
            else:
                self.send(404, "text/plain", b"not found")

        def do_OPTIONS(self):
            self.record()
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Methods", "POST")
            self.send_header("Access-Control-Allow-Headers", "*")
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            self.record(body)
            path = urllib.parse.urlsplit(self.path).path
            if path.startswith("/report/"):
                try:
                    recorder.add_report(path[len("/report/"):], json.loads(body))
                except ValueError:
                    recorder.add_report(path[len("/report/"):], {"unreadable": body.decode("utf-8", "replace")})
            self.send(204 if path.startswith("/report/") else 404, "text/plain", b"")

        def log_message(self, *args):
            pass

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    """Pages that go away mid-request (a killed web process, a removed frame) are no error here. It
    knows its open connections, so that going down can drop them too."""

    def __init__(self, *args):
        self.open_lock = threading.Lock()
        self.open = set()
        super().__init__(*args)

    def process_request(self, request, client_address):
        with self.open_lock:
            self.open.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self.open_lock:
            self.open.discard(request)
        super().shutdown_request(request)

    def drop_connections(self):
        with self.open_lock:
            dropped, self.open = self.open, set()
        for connection in dropped:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # closed by its own thread meanwhile

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class TerminalServer:
    """The server on 127.0.0.1:port, served from a thread of its own. `page` replaces the terminal's
    page, answered with `terminal_status` and `terminal_headers`; `routes` maps further GET paths to
    (status, content type, body[, extra headers]), the body text, bytes, or a function of the request's
    path and query. It can go `down` and come `up` again on the same port, keeping its recorder: a
    terminal whose server or line goes away for a while. With `serving=False` it starts down."""

    def __init__(self, port, terminal_delay=0.0, set_cookie=False, page=TERMINAL_PAGE, routes=None,
                 terminal_status=200, serving=True, terminal_headers=()):
        self.port = port
        self.recorder = Recorder()
        self.handler = make_handler(self.recorder, terminal_delay, set_cookie, page, routes or {}, terminal_status,
                                    terminal_headers)
        self.serving = serving
        self.httpd = None

    def up(self):
        """Listens again: from now on connections are accepted."""
        if self.httpd is None:
            self.httpd = QuietServer(("127.0.0.1", self.port), self.handler)
            self.httpd.daemon_threads = True
            threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def down(self):
        """Stops listening and drops every open connection, kept-alive ones included: connecting is
        refused from now on, as when the terminal's server or the line is gone."""
        if self.httpd is not None:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd.drop_connections()
            self.httpd = None

    def __enter__(self):
        if self.serving:
            self.up()
        return self.recorder

    def __exit__(self, *exc):
        self.down()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=8478)
    args = parser.parse_args()
    with TerminalServer(args.port) as recorder:
        print(f"terminal: http://127.0.0.1:{args.port}/animal/taquilla?app=1", flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass
    del recorder


if __name__ == "__main__":
    main()
