"""End-to-end tests of the framed terminal as a real web application uses it: storage across restarts,
the frame's size while loading and the first paint, languages, popups and downloads, and which
requests carry the User-Agent token. The real executable on an X display (Xvfb), the terminal played
by the recording server on loopback.

  scripts/xvfb.sh 1280x1024x24 python3 terminal_test.py --shell EXE --port N
"""

import ctypes
import os
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
import e2e_test  # noqa: E402
from deadline import wait_until  # noqa: E402
from e2e_test import INTERRUPT_LINES, STARTUP_TIMEOUT, TOKEN, close_window, geometry, screen_size  # noqa: E402
from e2e_test import WEB_PROCESS_KILLED_LINES, visible_windows  # noqa: E402
from terminal_server import TERMINAL_PAGE, TerminalServer  # noqa: E402

ARGS = None

# Reads what each kind of storage holds, reports it, then writes a new value into every kind.
STORAGE_PAGE = """<!DOCTYPE html>
<html><head><title>Storage</title></head><body><p>storage</p><script>
const report = (name, value) => fetch("/report/" + name, { method: "POST", body: JSON.stringify(value) });
const attempt = async (step) => { try { return await step(); } catch (e) { return "error: " + e; } };
function database() {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open("terminal", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("values");
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
}
function request(store, make) {
  return new Promise((resolve, reject) => {
    const transaction = store.transaction("values", "readwrite");
    const pending = make(transaction.objectStore("values"));
    transaction.oncomplete = () => resolve(pending.result === undefined ? null : pending.result);
    transaction.onerror = () => reject(transaction.error);
  });
}
(async () => {
  const db = await attempt(database);
  const found = {
    localStorage: await attempt(() => localStorage.getItem("value")),
    indexedDB: await attempt(() => request(db, (s) => s.get("value"))),
    cacheStorage: await attempt(async () => {
      const hit = await (await caches.open("terminal")).match("/animal/cached");
      return hit ? await hit.text() : null;
    }),
    serviceWorker: await attempt(async () => {
      const registration = await navigator.serviceWorker.getRegistration("/animal/");
      const worker = registration && (registration.active || registration.waiting || registration.installing);
      return worker ? new URL(worker.scriptURL).searchParams.get("value") : null;
    }),
  };
  const value = "v" + Date.now();
  const written = {
    localStorage: await attempt(() => { localStorage.setItem("value", value); return value; }),
    indexedDB: await attempt(async () => { await request(db, (s) => s.put(value, "value")); return value; }),
    cacheStorage: await attempt(async () => {
      await (await caches.open("terminal")).put("/animal/cached", new Response(value));
      return value;
    }),
    serviceWorker: await attempt(async () => {
      const registration = await navigator.serviceWorker.register("/animal/worker.js?value=" + value, { scope: "/animal/" });
      const worker = registration.installing || registration.waiting || registration.active;
      if (worker.state !== "activated") {
        await new Promise((done) => worker.addEventListener("statechange", () => worker.state === "activated" && done()));
      }
      return value;
    }),
  };
  report("storage", { found, written });
})();
</script></body></html>
"""

SERVICE_WORKER = """self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
"""

# The terminal page, reporting the frame's size at its load event.
SIZE_PAGE = TERMINAL_PAGE.replace(
    "</script>",
    'addEventListener("load", () => fetch("/report/load", { method: "POST",'
    " body: JSON.stringify({ width: innerWidth, height: innerHeight }) }));\n</script>",
)
TERMINAL_BACKGROUND = (0xF4, 0xF1, 0xE8)

LANGUAGE_PAGE = """<!DOCTYPE html><html><head><title>Languages</title></head><body><script>
fetch("/report/languages", { method: "POST", body: JSON.stringify({
  language: navigator.language, languages: navigator.languages,
  intl: (() => { try { return new Intl.NumberFormat().resolvedOptions().locale; } catch (e) { return "error: " + e; } })(),
}) });
</script></body></html>
"""

# From the top, a third each: a window opened by script with a size, one without, and a link to a
# new window; the download links sit at the top left, the second and third naming their files
# themselves, the third sent on elsewhere by the server.
POPUP_PAGE = """<!DOCTYPE html><html><head><title>Popups</title><style>
  body { margin: 0; } button, a.blank { position: fixed; left: 0; width: 100%; height: 33%; border: 0; }
  button.sized { top: 0; } button.plain { top: 33%; background: #eee; }
  a.blank { top: 66%; display: block; background: #ddd; }
  a.download { position: fixed; top: 0; width: 60px; height: 30px; z-index: 1; background: #aaa; }
</style></head><body>
<button class="sized" onclick="window.open('/animal/popup?by=sized', '_blank', 'width=400,height=300')">sized</button>
<button class="plain" onclick="window.open('/animal/popup?by=plain')">plain</button>
<a class="blank" href="/animal/popup?by=link" target="_blank">new window</a>
<a class="download" style="left: 0" href="/animal/sales.csv" download>csv</a>
<a class="download" style="left: 80px" href="/animal/export?day=14" download="ventas.csv">named</a>
<a class="download" style="left: 160px" href="/animal/moved" download="movido.csv">moved</a>
</body></html>
"""

POPUP = """<!DOCTYPE html><html><head><title>Popup</title></head><body><p>popup</p><script>
fetch("/report/popup-" + new URLSearchParams(location.search).get("by"), { method: "POST",
  body: JSON.stringify({ userAgent: navigator.userAgent }) });
setTimeout(() => window.close(), 3000);
</script></body></html>
"""

SALES = "date;amount\n2026-12-14;12.50\n"

# Every kind of request a terminal makes, each to a path of its own under /kinds/.
KINDS_PAGE = """<!DOCTYPE html><html><head><title>Kinds</title>
<link rel="stylesheet" href="/kinds/style.css">
<script src="/kinds/script.js"></script>
</head><body>
<img src="/kinds/image.png"><img src="/kinds/redirect">
<iframe src="/kinds/frame"></iframe>
<script>
fetch("/kinds/fetch");
const xhr = new XMLHttpRequest(); xhr.open("GET", "/kinds/xhr"); xhr.send();
navigator.sendBeacon("/kinds/beacon", "beacon");
new Worker("/kinds/dedicated.js");
new SharedWorker("/kinds/shared.js");
try { new WebSocket("ws://" + location.host + "/kinds/socket"); } catch (e) {}
navigator.serviceWorker.register("/kinds/service.js", { scope: "/kinds/" });
</script></body></html>
"""


def kinds_routes():
    script = ("text/javascript", "")
    return {
        "/kinds/style.css": (200, "text/css", "body { color: black; }"),
        "/kinds/script.js": (200, *script),
        "/kinds/image.png": (404, "text/plain", ""),
        "/kinds/redirect": (302, "text/plain", "", [("Location", "/kinds/redirected")]),
        "/kinds/redirected": (404, "text/plain", ""),
        "/kinds/frame": (200, "text/html", "<p>frame</p>"),
        "/kinds/fetch": (200, "text/plain", "fetch"),
        "/kinds/xhr": (200, "text/plain", "xhr"),
        "/kinds/dedicated.js": (200, "text/javascript", 'fetch("/kinds/from-dedicated");'),
        "/kinds/from-dedicated": (200, "text/plain", ""),
        "/kinds/shared.js": (200, "text/javascript", 'fetch("/kinds/from-shared");'),
        "/kinds/from-shared": (200, "text/plain", ""),
        "/kinds/service.js": (200, "text/javascript", 'fetch("/kinds/from-service");'),
        "/kinds/from-service": (200, "text/plain", ""),
    }


# Paths whose requests carry the token exactly once, by kind.
KINDS_WITH_TOKEN = {
    "document": "/animal/taquilla",
    "frame": "/kinds/frame",
    "redirect": "/kinds/redirect",
    "redirect target": "/kinds/redirected",
    "style sheet": "/kinds/style.css",
    "script": "/kinds/script.js",
    "image": "/kinds/image.png",
    "fetch": "/kinds/fetch",
    "XMLHttpRequest": "/kinds/xhr",
    "beacon": "/kinds/beacon",
    "dedicated worker script": "/kinds/dedicated.js",
    "dedicated worker fetch": "/kinds/from-dedicated",
    "shared worker script": "/kinds/shared.js",
    "service worker script": "/kinds/service.js",
}
# Requests that WebKitGTK makes where no hook of the program reaches them: they carry the engine's
# User-Agent alone (see the README).
KINDS_WITHOUT_TOKEN = {
    "WebSocket handshake": "/kinds/socket",
    "shared worker fetch": "/kinds/from-shared",
    "service worker fetch": "/kinds/from-service",
}


def pixel(x, y):
    """The colour of the root window's pixel at (x, y) as (r, g, b), read straight from the X server."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                              ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
    value = x11.XGetPixel(image, 0, 0)
    x11.XCloseDisplay(display)
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def read(path):
    with open(path) as file:
        return file.read()


def click(window, x, y):
    e2e_test.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"])


def exact_request(recorder, path, timeout):
    """The first request for exactly `path` (any query), waiting up to `timeout` seconds."""

    def find(r):
        return next((q for q in r.requests if q["path"] == path or q["path"].startswith(path + "?")), None)

    return recorder.wait_for(find, timeout, f"request {path} never reached the terminal server")


def placed_window(program, timeout=STARTUP_TIMEOUT):
    """The program's window once it is on the screen in its place (centred, 1024 x 768)."""
    width, height = screen_size()
    placed = {"x": (width - 1024) // 2, "y": (height - 768) // 2, "width": 1024, "height": 768}

    def in_place(window):
        try:
            return geometry(window) == placed
        except (KeyError, ValueError):
            return False  # gone meanwhile

    return wait_until(lambda: next((w for w in visible_windows("Tolquen") if in_place(w)), None), timeout,
                      "the Tolquen window not shown in its place", step=0.02, detail=program.detail)


def start(test, env=None, drop=()):
    """Starts the shell with `env` added to, and the variables in `drop` removed from, the environment."""
    saved = {}
    for name in set(env or {}) | set(drop):
        saved[name] = os.environ.pop(name, None)
    os.environ.update(env or {})
    try:
        program = e2e_test.Program(ARGS.shell, test.data.name, test.reports.name)
    finally:
        for name, value in saved.items():
            os.environ.pop(name, None)
            if value is not None:
                os.environ[name] = value
    test.programs.append(program)
    return program


class TerminalTest(e2e_test.E2E):
    def storage_rounds(self, recorder, endings):
        """Starts the program once per ending and once more, ends each run that way, and returns what
        the terminal found and wrote in each run."""
        rounds = []
        for ending in list(endings) + [None]:
            recorder.reports.pop("storage", None)
            program = start(self)
            window = placed_window(program)
            report = recorder.wait_report("storage", 60, detail=program.detail)
            rounds.append(report)
            if ending == "close":
                close_window(window)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), "")
            elif ending == "web process killed":
                web = e2e_test.web_processes(program)
                self.assertTrue(web, e2e_test.children(program.process.pid))
                requested = len([r for r in recorder.requests if r["path"].startswith("/animal/taquilla")])
                recorder.reports.pop("storage", None)
                for pid in web:
                    os.kill(pid, signal.SIGKILL)
                wait_until(lambda: WEB_PROCESS_KILLED_LINES in program.error_output(), 30,
                           "the web process's end not logged", detail=program.detail)
                # The terminal's page comes back by itself, finds what it wrote before, and writes anew:
                # that is what the next run must find.
                recorder.wait_for(lambda r: len([q for q in r.requests if q["path"].startswith("/animal/taquilla")])
                                  > requested, 30, "the terminal not loaded again after its web process ended",
                                  detail=program.detail)
                again = recorder.wait_report("storage", 60, detail=program.detail)
                self.assertEqual(again["found"], report["written"])
                rounds[-1] = {"found": report["found"], "written": again["written"]}
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), WEB_PROCESS_KILLED_LINES + INTERRUPT_LINES)
            elif ending is not None:
                self.assert_orderly_end(program, ending)
        return rounds

    def assert_kept(self, rounds, kinds):
        self.assertEqual({kind: rounds[0]["found"][kind] for kind in kinds}, {kind: None for kind in kinds})
        for before, after in zip(rounds, rounds[1:]):
            for kind in kinds:
                with self.subTest(kind=kind):
                    self.assertTrue(before["written"][kind].startswith("v"), before["written"])
                    self.assertEqual(after["found"][kind], before["written"][kind])

    def test_cache_storage_and_service_workers_survive_every_ending(self):
        routes = {"/animal/worker.js": (200, "text/javascript", SERVICE_WORKER)}
        with TerminalServer(ARGS.port, page=STORAGE_PAGE, routes=routes) as recorder:
            rounds = self.storage_rounds(recorder, ["close", signal.SIGINT, signal.SIGTERM])
            self.assert_kept(rounds, ["cacheStorage", "serviceWorker"])

    # WebKit keeps these two in memory only for a frame of another origin than the page around it; the
    # terminal is a top-level page of a web view of its own, so they last as a site's storage does.
    def test_local_storage_and_indexeddb_survive_every_ending(self):
        routes = {"/animal/worker.js": (200, "text/javascript", SERVICE_WORKER)}
        with TerminalServer(ARGS.port, page=STORAGE_PAGE, routes=routes) as recorder:
            rounds = self.storage_rounds(recorder, ["close", signal.SIGINT, signal.SIGTERM, "web process killed"])
            self.assert_kept(rounds, ["localStorage", "indexedDB"])

    def test_the_frame_loads_at_the_window_size_and_is_painted_when_shown(self):
        with TerminalServer(ARGS.port, page=SIZE_PAGE, terminal_delay=1.0) as recorder:
            program = start(self)
            # The first moment the window is on the screen where it belongs.
            shown = placed_window(program)
            place = geometry(shown)
            centre = pixel(place["x"] + 512, place["y"] + 384)
            self.assertEqual(centre, TERMINAL_BACKGROUND, "the window appeared before the page was painted")

            at_load = recorder.wait_report("load", 10)
            later = recorder.wait_report("width", 10)
            self.assertEqual(at_load["width"], later["innerWidth"])
            self.assertGreater(at_load["height"], 700)
            # The terminal loads once, in its own web view: the start page's frame does not load it too.
            loads = [r["path"] for r in recorder.requests if r["path"].startswith("/animal/taquilla")]
            self.assertEqual(len(loads), 1, loads)
            self.assert_orderly_end(program, signal.SIGINT)

    def test_preferred_languages_follow_the_locale(self):
        cases = [
            ({"LANG": "C.UTF-8"}, ["en-US"]),
            ({"LANG": "POSIX"}, ["en-US"]),
            ({"LANG": "de_AT.UTF-8"}, ["de-AT"]),
            ({"LANG": "pt_BR.UTF-8", "LANGUAGE": "pt_BR:es"}, ["pt-BR", "es"]),
        ]
        locale = ["LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"]
        for env, languages in cases:
            with self.subTest(env=env), TerminalServer(ARGS.port, page=LANGUAGE_PAGE) as recorder:
                program = start(self, env=env, drop=locale)
                report = recorder.wait_report("languages", STARTUP_TIMEOUT, detail=program.detail)
                # WebKit shows scripts the first language alone; the header carries them all.
                self.assertEqual(report["languages"], languages[:1])
                self.assertEqual(report["language"], languages[0])
                self.assertEqual(report["intl"].split("-")[0], languages[0].split("-")[0])
                terminal = recorder.wait_request("/animal/taquilla", 10)
                accepted = terminal["headers"].get("Accept-Language", "")
                tags = [part.split(";")[0].strip().lower() for part in accepted.split(",")]
                self.assertEqual(tags, [language.lower() for language in languages], accepted)
                # GTK warns on standard error about locales that the machine lacks; the exit is the same.
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)

    def test_new_windows_open_as_popups_of_their_own_over_the_main_window(self):
        routes = {"/animal/popup": (200, "text/html", POPUP)}
        # How each popup is opened, where to click for it, and its content size: the size a script
        # asked for, else the main window's.
        cases = [("sized", (500, 120), (400, 300)), ("plain", (500, 380), (1024, 768)),
                 ("link", (500, 640), (1024, 768))]
        with TerminalServer(ARGS.port, page=POPUP_PAGE, routes=routes) as recorder:
            program = start(self)
            window = placed_window(program)
            main = geometry(window)
            recorder.wait_request("/animal/taquilla", 10)
            for by, (x, y), (width, height) in cases:
                with self.subTest(by=by):
                    click(window, x, y)
                    popup = wait_until(lambda: visible_windows("Popup"), 20, f"no popup window opened by {by}")[0]
                    centred = {"x": main["x"] + (main["width"] - width) // 2,
                               "y": main["y"] + (main["height"] - height) // 2, "width": width, "height": height}
                    self.assertEqual(geometry(popup), centred)
                    report = recorder.wait_report("popup-" + by, 10)
                    request = recorder.wait_request("/animal/popup?by=" + by, 1)
                    self.assertEqual(request["user_agent"], report["userAgent"] + " " + TOKEN)
                    # The popup closes itself; the main window stays.
                    wait_until(lambda: not visible_windows("Popup"), 20, "the popup not closed by itself")
                    self.assertEqual(visible_windows("Tolquen"), [window])
            self.assert_orderly_end(program, signal.SIGINT)

    def test_downloads_go_to_the_download_folder_with_the_token_and_a_notice(self):
        routes = {
            "/animal/sales.csv": (200, "application/octet-stream", SALES,
                                  [("Content-Disposition", 'attachment; filename="sales.csv"')]),
            # No name from the server: the link's download attribute names the file.
            "/animal/export": (200, "text/csv", SALES),
            "/animal/moved": (302, "text/plain", "", [("Location", "/animal/export?day=15")]),
        }
        links = {"sales.csv": ((20, 15), "/animal/sales.csv"), "ventas.csv": ((100, 15), "/animal/export"),
                 "movido.csv": ((180, 15), "/animal/moved")}
        home = tempfile.TemporaryDirectory(prefix="tolquen-home-")
        self.addCleanup(home.cleanup)
        config = os.path.join(home.name, "config")
        os.makedirs(config)
        cases = [
            # The folder that the user's XDG configuration names.
            ("Descargas", 'XDG_DOWNLOAD_DIR="$HOME/Descargas"\n', "sales.csv"),
            # No download folder configured, or one that is the home folder itself: ~/Downloads.
            ("Downloads", None, "ventas.csv"),
            ("Downloads", 'XDG_DOWNLOAD_DIR="$HOME/"\n', "sales.csv"),
            ("Downloads", None, "movido.csv"),
        ]
        for folder, dirs, name in cases:
            with self.subTest(dirs=dirs, name=name), \
                    TerminalServer(ARGS.port, page=POPUP_PAGE, routes=routes) as recorder:
                (x, y), path = links[name]
                for leftover in ("Downloads", "Descargas"):
                    target = os.path.join(home.name, leftover, name)
                    if os.path.exists(target):
                        os.remove(target)
                dirs_file = os.path.join(config, "user-dirs.dirs")
                if dirs is None:
                    if os.path.exists(dirs_file):
                        os.remove(dirs_file)
                else:
                    with open(dirs_file, "w") as out:
                        out.write(dirs)
                program = start(self, env={"HOME": home.name, "XDG_CONFIG_HOME": config})
                window = placed_window(program)
                recorder.wait_request("/animal/taquilla", 10)
                click(window, x, y)
                saved = os.path.join(home.name, folder, name)
                wait_until(lambda: os.path.exists(saved), 20, f"{saved} never written",
                           detail=lambda: f"home holds {sorted(os.listdir(home.name))}; {program.detail()}")
                wait_until(lambda: read(saved) == SALES, 10, f"{saved} never complete",
                           detail=lambda: f"it holds {read(saved)!r}")
                self.assertFalse(os.path.exists(os.path.join(home.name, name)))
                # The link's own request never left: the one that did is the program's, with the token.
                requests = [r for r in recorder.requests if r["path"].split("?")[0] == path]
                self.assertEqual([r["user_agent"].endswith(" " + TOKEN) for r in requests], [True])
                self.assert_notice_shown_then_gone(window, program)
                saved_line = f"ERR | Download saved to {saved}\n"
                wait_until(lambda: saved_line in program.error_output(), 10, "no line for the saved download",
                           detail=program.detail)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(program.error_output(), saved_line + INTERRUPT_LINES)

    def test_a_download_that_cannot_be_saved_is_announced(self):
        routes = {"/animal/sales.csv": (200, "application/octet-stream", SALES,
                                        [("Content-Disposition", 'attachment; filename="sales.csv"')])}
        home = tempfile.TemporaryDirectory(prefix="tolquen-home-")
        self.addCleanup(home.cleanup)
        config = os.path.join(home.name, "config")
        os.makedirs(config)
        # The download folder would have to be made inside a file.
        with open(os.path.join(home.name, "blocker"), "w") as out:
            out.write("")
        with open(os.path.join(config, "user-dirs.dirs"), "w") as out:
            out.write('XDG_DOWNLOAD_DIR="$HOME/blocker/Descargas"\n')
        with TerminalServer(ARGS.port, page=POPUP_PAGE, routes=routes) as recorder:
            program = start(self, env={"HOME": home.name, "XDG_CONFIG_HOME": config})
            window = placed_window(program)
            address = f"http://127.0.0.1:{ARGS.port}/animal/sales.csv"
            recorder.wait_request("/animal/taquilla", 10)
            click(window, 20, 15)
            self.assert_notice_shown_then_gone(window, program)
            failed_line = (f"ERR | Download of {address} failed: "
                           f"{os.path.join(home.name, 'blocker', 'Descargas')}: Not a directory\n")
            self.assertEqual(program.error_output(), failed_line)
            # Nothing saved anywhere else instead.
            self.assertEqual([name for _, _, names in os.walk(home.name) for name in names if "sales" in name], [])
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(program.error_output(), failed_line + INTERRUPT_LINES)

    def assert_notice_shown_then_gone(self, window, program):
        """The notice's dark box at the bottom centre of the window appears, and goes after its seconds. It
        fades in and out: any pixel darker than everything on the page counts."""
        place = geometry(window)
        row = place["y"] + place["height"] - 24 - 18
        columns = range(place["x"] + place["width"] // 2 - 40, place["x"] + place["width"] // 2 + 41, 20)

        def shown():
            return any(max(pixel(x, row)) < 128 for x in columns)

        wait_until(shown, 10, "the download's notice not shown at the bottom of the window", step=0.05,
                   detail=lambda: f"the row holds {[pixel(x, row) for x in columns]}; {program.detail()}")
        wait_until(lambda: not shown(), 15, "the download's notice not gone")

    def test_which_requests_carry_the_token(self):
        with TerminalServer(ARGS.port, page=KINDS_PAGE, routes=kinds_routes()) as recorder:
            program = start(self)
            placed_window(program)
            page_agent = None
            for kind, path in list(KINDS_WITH_TOKEN.items()) + list(KINDS_WITHOUT_TOKEN.items()):
                with self.subTest(kind=kind):
                    request = exact_request(recorder, path, 20)
                    agent = request["user_agent"]
                    if page_agent is None:
                        page_agent = agent.removesuffix(" " + TOKEN)
                    expected = page_agent + " " + TOKEN if kind in KINDS_WITH_TOKEN else page_agent
                    self.assertEqual(agent, expected, path)
            self.assert_orderly_end(program, signal.SIGINT)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--shell")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
