"""A hostile terminal on loopback: a recording server whose answer to the terminal's address is
whatever the test asks for at the moment, and pages that misbehave once they run.

    server = HostileServer(port)
    with server as recorder:
        server.answer("stall")              # accept, read the request, never answer
        server.answer("bounce", then="terminal")  # the bouncing page once, the plain terminal after

Answers to the terminal's address (/animal/taquilla):
  terminal   a terminal page with a scanner field that takes the keyboard; each load gets a background
             colour of its own (`colour_of`), so a test sees on the screen which load is painted
  stall      accepts the connection, reads the request and never answers (until the server stops)
  reset      reads the request and resets the connection
  redirect   302 to the terminal's address with one more hop, for ever: a redirect loop
  bounce     the terminal page, which a second after loading navigates to /hostile/reset (refused)
  allocate   the terminal page, which allocates typed arrays without end and keeps them
  port9      the terminal page, which navigates to /hostile/port9, redirected to http://127.0.0.1:9/ (a
             port the engine refuses)
  local      the terminal page, which navigates to the shell's own origin
  hang       the terminal page, which half a second after loading runs a script that never ends
Every page posts /report/loaded with its answer and address once it runs.
"""

import os
import socket
import struct
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_server  # noqa: E402
from terminal_server import QuietServer, Recorder  # noqa: E402

TERMINAL_PATH = "/animal/taquilla"
LOCAL_ORIGIN = "tolquen://tolquen.localhost/"

# The background of the terminal's n-th page, cycling: neighbours differ, none is white or the notice's.
COLOURS = [(0xF4, 0xF1, 0xE8), (0xD8, 0xEC, 0xD2), (0xD2, 0xDE, 0xF0), (0xF0, 0xD8, 0xD2)]

# What each misbehaving page does once it has reported its load.
BEHAVIOUR = {
    "terminal": "",
    "bounce": 'setTimeout(() => location.assign("/hostile/reset"), 1000);',
    # 20 MiB a tenth of a second, every page of it written so that it is really held.
    "allocate": """
const kept = [];
setInterval(() => {
  const block = new Uint8Array(20 << 20);
  block.fill(kept.length % 251 + 1);
  kept.push(block);
}, 100);""",
    # A script's own navigation to a refused port is dropped by the engine before it starts, the page
    # staying; one through a redirect fails as a load.
    "port9": 'setTimeout(() => location.assign("/hostile/port9"), 300);',
    # The web process busy for ever, answering nothing.
    "hang": "setTimeout(() => { for (;;) {} }, 500);",
    # Had the navigation gone through, this page and its timer would be gone.
    "local": f"""
setTimeout(() => location.assign("{LOCAL_ORIGIN}"), 300);
setTimeout(() => fetch("/report/stayed", {{ method: "POST", body: JSON.stringify({{ address: location.href }}) }}),
           3000);""",
}

PAGE = """<!DOCTYPE html>
<html lang="es"><head><meta charset="UTF-8"><title>Taquilla</title>
<style>body {{ background: rgb{colour}; }}</style></head>
<body><h1>Taquilla</h1><input id="code" autofocus><script>
fetch("/report/loaded", {{ method: "POST", body: JSON.stringify({{ answer: "{answer}", load: {load},
  address: location.href }}) }});
let scans = 0;
document.addEventListener("keydown", (event) => {{
  if (event.key !== "Enter") return;
  const field = document.getElementById("code");
  scans += 1;
  fetch("/report/scan-" + scans, {{ method: "POST", body: JSON.stringify({{
    value: field.value, focused: document.activeElement ? document.activeElement.id : null,
  }}) }});
  field.value = "";
}});
{behaviour}
</script></body></html>
"""


def colour_of(load):
    """The background of the terminal's `load`-th page (counted from 1)."""
    return COLOURS[(load - 1) % len(COLOURS)]


def reset(connection):
    """Ends the connection with a reset rather than an orderly close."""
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


class HostileServer:
    """The hostile terminal on 127.0.0.1:port, from a thread of its own, recording like
    terminal_server.TerminalServer. `answer` changes what the terminal's address gets from now on."""

    def __init__(self, port, answer="terminal"):
        self.port = port
        self.recorder = Recorder()
        self.lock = threading.Lock()
        self.current = answer
        self.after = None
        self.loads = 0  # terminal pages served
        self.stopping = threading.Event()
        self.httpd = None

    def answer(self, answer, then=None):
        """From now on the terminal's address gets `answer`; with `then`, only the next request gets
        it and every later one `then`."""
        with self.lock:
            self.current, self.after = answer, then

    def next_answer(self):
        with self.lock:
            answer = self.current
            if self.after is not None:
                self.current, self.after = self.after, None
            if answer in BEHAVIOUR:
                self.loads += 1
            return answer, self.loads

    def handler(self):
        server = self
        base = terminal_server.make_handler(self.recorder, 0.0, False, terminal_server.TERMINAL_PAGE, {})

        class Handler(base):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                if path == TERMINAL_PATH:
                    self.record()
                    self.terminal()
                elif path == "/hostile/port9":
                    self.record()
                    self.send(302, "text/plain", b"", headers=[("Location", "http://127.0.0.1:9/")])
                elif path == "/hostile/reset":
                    self.record()
                    reset(self.connection)
                    self.close_connection = True
                else:
                    super().do_GET()

            def terminal(self):
                answer, load = server.next_answer()
                if answer == "stall":
                    server.stopping.wait()
                    self.close_connection = True
                elif answer == "reset":
                    reset(self.connection)
                    self.close_connection = True
                elif answer == "redirect":
                    query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                    hop = int(query.get("hop", ["0"])[0]) + 1
                    self.send(302, "text/plain", b"", headers=[("Location", f"{TERMINAL_PATH}?app=1&hop={hop}")])
                else:
                    page = PAGE.format(colour=colour_of(load), answer=answer, load=load,
                                       behaviour=BEHAVIOUR[answer])
                    self.send(200, "text/html; charset=utf-8", page.encode())

        return Handler

    def __enter__(self):
        self.httpd = QuietServer(("127.0.0.1", self.port), self.handler())
        self.httpd.daemon_threads = True
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self.recorder

    def __exit__(self, *exc):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd.drop_connections()
        self.httpd = None


def requests_of(recorder, path):
    """The requests for `path`, in arrival order."""
    with recorder.lock:
        return [r for r in recorder.requests if urllib.parse.urlsplit(r["path"]).path == path]


def query_of(request):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(request["path"]).query)


def main():
    """By hand:  python3 hostile_server.py PORT ANSWER"""
    port, answer = int(sys.argv[1]), sys.argv[2]
    with HostileServer(port, answer):
        print(f"terminal ({answer}): http://127.0.0.1:{port}{TERMINAL_PATH}?app=1", flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
