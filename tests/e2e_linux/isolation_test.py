"""End-to-end tests of what a terminal gets as it would from the runtime on Windows: shared memory once it
is cross-origin isolated (and never before), and windows that its scripts open without a click. The real
executable on an X display (Xvfb), the terminal played by the recording server on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 isolation_test.py --shell EXE --port N
"""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
from deadline import wait_until  # noqa: E402
from e2e_test import INTERRUPT_LINES, STARTUP_TIMEOUT, geometry, visible_windows  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402
from terminal_test import placed_window  # noqa: E402

ARGS = None

# What the page sees of shared memory; with a SharedArrayBuffer, a dedicated worker and the page each
# write one cell of it and wait to see the other's write, through Atomics on the one buffer.
MEMORY_PAGE = """<!DOCTYPE html><html><head><title>Memory</title></head><body><p>memory</p><script>
const report = (name, value) => fetch("/report/" + name, { method: "POST", body: JSON.stringify(value) });
const attempt = (step) => { try { return step(); } catch (error) { return "error: " + error.name; } };
// Shared WebAssembly memory is the other way to a shared buffer.
const wasmBuffer = () => new WebAssembly.Memory({ initial: 1, maximum: 1, shared: true }).buffer;
(async () => {
  const found = { crossOriginIsolated: self.crossOriginIsolated, constructor: typeof SharedArrayBuffer };
  const buffer = attempt(() => typeof SharedArrayBuffer === "function" ? new SharedArrayBuffer(8) : wasmBuffer());
  found.buffer = typeof buffer === "string" ? buffer : Object.prototype.toString.call(buffer);
  if (typeof buffer === "string") {
    report("memory", found);
    return;
  }
  const cells = new Int32Array(buffer, 0, 2);
  const worker = new Worker("/animal/memory-worker.js");
  const answer = new Promise((resolve) => { worker.onmessage = (event) => resolve(event.data); });
  worker.onerror = (event) => report("memory", { ...found, worker: "error: " + event.message });
  found.posted = attempt(() => { worker.postMessage(buffer); return "posted"; });
  if (found.posted !== "posted") {
    report("memory", found);
    return;
  }
  const until = Date.now() + 20000;
  while (Atomics.load(cells, 0) === 0 && Date.now() < until) {
    await new Promise((done) => setTimeout(done, 10));
  }
  found.seenByPage = Atomics.load(cells, 0);
  Atomics.store(cells, 1, 7);
  Atomics.notify(cells, 1);
  found.worker = await answer;
  report("memory", found);
})();
</script></body></html>
"""

MEMORY_WORKER = """onmessage = (event) => {
  const cells = new Int32Array(event.data, 0, 2);
  Atomics.store(cells, 0, 42);
  Atomics.notify(cells, 0);
  const waited = Atomics.wait(cells, 1, 0, 20000);
  postMessage({ received: Object.prototype.toString.call(event.data), crossOriginIsolated: self.crossOriginIsolated,
                waited, seenByWorker: Atomics.load(cells, 1) });
};
"""

ISOLATING = [("Cross-Origin-Opener-Policy", "same-origin"), ("Cross-Origin-Embedder-Policy", "require-corp")]
# A subresource of an isolated page needs leave to be embedded.
EMBEDDABLE = [("Cross-Origin-Embedder-Policy", "require-corp"), ("Cross-Origin-Resource-Policy", "same-origin")]
MEMORY_ROUTES = {"/animal/memory-worker.js": (200, "text/javascript", MEMORY_WORKER, EMBEDDABLE)}

# What the memory page reports where it has shared memory.
SHARED = {
    "crossOriginIsolated": True,
    "constructor": "function",
    "buffer": "[object SharedArrayBuffer]",
    "posted": "posted",
    "seenByPage": 42,
    "worker": {"received": "[object SharedArrayBuffer]", "crossOriginIsolated": True, "waited": "ok", "seenByWorker": 7},
}


class FirstAnswer:
    """Response headers that the terminal's page is answered with the first time, `then` after that."""

    def __init__(self, headers, then):
        self.headers = list(headers)
        self.then = list(then)

    def __iter__(self):
        headers, self.headers = self.headers, self.then
        return iter(headers)


def terminal_requests(recorder):
    with recorder.lock:
        return [r for r in recorder.requests if r["path"].startswith("/animal/taquilla")]

# Windows opened by the page's own scripts with no click: after a timer, and after an answer from the
# server; each reports whether window.open gave it a window.
SCRIPTED_PAGE = """<!DOCTYPE html><html><head><title>Scripted</title></head><body><p>scripted</p><script>
const report = (name, value) => fetch("/report/" + name, { method: "POST", body: JSON.stringify(value) });
const open = (by, features) => {
  const opened = window.open("/animal/popup?by=" + by, "_blank", features);
  report("opened-" + by, { opened: opened !== null });
};
addEventListener("load", () => {
  setTimeout(() => open("timer", "width=400,height=300"), 300);
  setTimeout(async () => {
    await (await fetch("/animal/answer")).text();
    open("fetch", "width=520,height=360");
  }, 4000);
});
</script></body></html>
"""

POPUP = """<!DOCTYPE html><html><head><title>Popup</title></head><body><p>popup</p><script>
const by = new URLSearchParams(location.search).get("by");
document.title = "Popup " + by;
fetch("/report/popup-" + by, { method: "POST", body: JSON.stringify({ opener: window.opener !== null }) });
</script></body></html>
"""


class IsolationTest(e2e_test.E2E):
    def start_terminal(self):
        program = self.start(ARGS.shell)
        return program, placed_window(program)

    def test_a_cross_origin_isolated_terminal_shares_memory_with_its_worker(self):
        with TerminalServer(ARGS.port, page=MEMORY_PAGE, routes=MEMORY_ROUTES, terminal_headers=ISOLATING) as recorder:
            program, _ = self.start_terminal()
            report = recorder.wait_report("memory", STARTUP_TIMEOUT, detail=program.detail)
            self.assertEqual(report, SHARED)
            # The first response came to a process without shared memory: the page was asked again once.
            self.assertEqual(len(terminal_requests(recorder)), 2, terminal_requests(recorder))
            self.assert_orderly_end(program, signal.SIGINT)

    def test_a_terminal_that_stops_being_isolated_gets_no_shared_memory(self):
        # Isolated for its first answer only, so the process started with shared memory for the page is
        # asked to show one that is not isolated. With both headers gone WebKit moves the page to another
        # process itself; with the opener policy kept it stays, and the process ends itself before the
        # page's first script: the terminal comes back as after a crash, and its origin is refused.
        origin = f"http://127.0.0.1:{ARGS.port}"
        cases = {
            "no headers": ([], 2, []),
            "opener policy alone": (ISOLATING[:1], 3, [
                f"ERR | Shared memory is off from now on for {origin}: its page is no longer cross-origin isolated",
                "ERR | Terminal page ended (crashed); starting it again",
            ]),
        }
        for name, (then, requests, lines) in cases.items():
            with self.subTest(name), TerminalServer(ARGS.port, page=MEMORY_PAGE, routes=MEMORY_ROUTES,
                                                    terminal_headers=FirstAnswer(ISOLATING, then)) as recorder:
                program, _ = self.start_terminal()
                report = recorder.wait_report("memory", STARTUP_TIMEOUT, detail=program.detail)
                self.assertEqual(report["crossOriginIsolated"], False, report)
                self.assertEqual(report["constructor"], "undefined", report)
                self.assertTrue(report.get("posted", report["buffer"]).startswith("error: "), report)
                self.assertEqual(len(terminal_requests(recorder)), requests, terminal_requests(recorder))
                program.signal(signal.SIGINT)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), "".join(line + "\n" for line in lines) + INTERRUPT_LINES)

    def test_a_terminal_that_is_not_isolated_has_no_shared_memory(self):
        cases = {
            "no headers": [],
            "opener policy alone": ISOLATING[:1],
            "embedder policy alone": ISOLATING[1:],
        }
        for name, headers in cases.items():
            with self.subTest(name), TerminalServer(ARGS.port, page=MEMORY_PAGE, routes=MEMORY_ROUTES,
                                                                        terminal_headers=headers) as recorder:
                program, _ = self.start_terminal()
                report = recorder.wait_report("memory", STARTUP_TIMEOUT, detail=program.detail)
                self.assertEqual(report["crossOriginIsolated"], False)
                self.assertEqual(report["constructor"], "undefined")
                # No constructor, and a shared buffer from WebAssembly memory cannot reach a worker.
                self.assertTrue(report.get("posted", report["buffer"]).startswith("error: "), report)
                self.assert_orderly_end(program, signal.SIGINT)

    def test_windows_that_scripts_open_without_a_click_open_sized_over_the_main_window(self):
        routes = {"/animal/popup": (200, "text/html", POPUP), "/animal/answer": (200, "text/plain", "ready")}
        with TerminalServer(ARGS.port, page=SCRIPTED_PAGE, routes=routes) as recorder:
            program, window = self.start_terminal()
            main = geometry(window)
            for by, (width, height) in [("timer", (400, 300)), ("fetch", (520, 360))]:
                with self.subTest(by=by):
                    self.assertEqual(recorder.wait_report("opened-" + by, 30, detail=program.detail), {"opened": True})
                    self.assertEqual(recorder.wait_report("popup-" + by, 20, detail=program.detail), {"opener": True})
                    title = "Popup " + by
                    popup = wait_until(lambda: visible_windows(title), 20, f"no window titled {title!r} shown",
                                       detail=program.detail)[0]
                    centred = {"x": main["x"] + (main["width"] - width) // 2,
                               "y": main["y"] + (main["height"] - height) // 2, "width": width, "height": height}
                    self.assertEqual(geometry(popup), centred)
            self.assert_orderly_end(program, signal.SIGINT)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
