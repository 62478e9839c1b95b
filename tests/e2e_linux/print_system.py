"""A print system of the test's own: a CUPS daemon in a folder of its own (its configuration, spool,
state and logs there, reached through a socket there, no network port), with PDF printers of
Debian's cups-pdf whose files land in that folder too.

cups-pdf reads its configuration from /etc/cups only (the path is built in): each printer here is an
instance of its own ("cups-pdf:/<instance>"), whose file /etc/cups/cups-pdf-<instance>.conf this
class writes and removes again; cups-pdf.conf, the system's own, stays as it is. cupsd runs its
backends as root only when it runs as root itself, and cups-pdf refuses to run otherwise: these tests
need root (as the Debian package test does).
"""

import ctypes
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # tests/deadline.py
from deadline import wait_until  # noqa: E402

PPD = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"


def end_with_parent():
    """In the daemon's process before it starts: it gets SIGTERM should the test end without stopping it."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def available():
    """Why these tests cannot run here, or None."""
    if os.geteuid() != 0:
        return "needs root: cupsd runs the cups-pdf backend only as root"
    for tool in ("/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf", PPD):
        if not os.path.exists(tool):
            return f"{tool} missing (scripts/setup.sh installs cups and printer-driver-cups-pdf)"
    return None


class PrintSystem:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tolquen-cups-")
        # cupsd's filters run as lp: they walk into the folder.
        os.chmod(self.folder, 0o755)
        self.socket = os.path.join(self.folder, "cups.sock")
        self.instances = []
        for name in ("spool", "cache", "state", "log", "ppd", "output"):
            os.makedirs(os.path.join(self.folder, name))
        temporary = os.path.join(self.folder, "tmp")
        os.makedirs(temporary)
        os.chmod(temporary, 0o1777)
        self.write("cupsd.conf", f"""Listen {self.socket}
LogLevel info
Browsing No
BrowseLocalProtocols none
DefaultAuthType None
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
""")
        self.write("cups-files.conf", f"""ServerRoot {self.folder}
RequestRoot {self.folder}/spool
TempDir {temporary}
CacheDir {self.folder}/cache
StateDir {self.folder}/state
AccessLog {self.folder}/log/access_log
ErrorLog {self.folder}/log/error_log
PageLog {self.folder}/log/page_log
SystemGroup root
FileDevice No
""")
        self.daemon = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", os.path.join(self.folder, "cupsd.conf"),
             "-s", os.path.join(self.folder, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, env=self.environment(dict(os.environ)),
            preexec_fn=end_with_parent)
        wait_until(lambda: self.daemon.poll() is not None or self.answers(), 20, "cupsd not answering on its socket",
                   detail=self.log)
        if self.daemon.poll() is not None:
            raise AssertionError(f"cupsd ended with {self.daemon.returncode}; {self.log()}")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as out:
            out.write(text)

    def environment(self, env):
        """`env` pointing CUPS's clients (the program's and WebKit's too) at this daemon alone: its socket,
        and this folder instead of /etc/cups for the client's own files (lpoptions, client.conf)."""
        return dict(env, CUPS_SERVER=self.socket, CUPS_SERVERROOT=self.folder)

    def run(self, *command):
        done = subprocess.run(command, capture_output=True, text=True, env=self.environment(dict(os.environ)))
        if done.returncode != 0:
            raise AssertionError(f"{' '.join(command)}: {done.stdout}{done.stderr}")
        return done.stdout

    def answers(self):
        return os.path.exists(self.socket) and subprocess.run(
            ["lpstat", "-r"], capture_output=True, text=True, env=self.environment(dict(os.environ))
        ).stdout.strip() == "scheduler is running"

    def log(self):
        path = os.path.join(self.folder, "log", "error_log")
        if not os.path.exists(path):
            return "cupsd wrote no log"
        with open(path) as log:
            return "cupsd's log ends: " + log.read()[-2000:]

    def add_pdf_printer(self, name, page_size, default=False):
        """A cups-pdf printer whose jobs become PDF files in output/<name>/, on `page_size` by default."""
        instance = f"tolquen-{os.getpid()}-{name}"
        output = os.path.join(self.folder, "output", name)
        spool = os.path.join(self.folder, "cups-pdf-spool", name)
        os.makedirs(output)
        config = f"/etc/cups/cups-pdf-{instance}.conf"
        with open(config, "w") as out:
            out.write(f"Out {output}\nAnonDirName {output}\nSpool {spool}\nLog {self.folder}/log\n"
                      "Label 1\nTitlePref 0\n")
        self.instances.append(config)
        # Poppler's renderer turns the job into PostScript whose text pdftotext can read back from the
        # PDF that cups-pdf makes of it (Ghostscript's loses the text's encoding).
        self.run("lpadmin", "-p", name, "-E", "-v", f"cups-pdf:/{instance}", "-P", PPD,
                 "-o", f"PageSize={page_size}", "-o", "pdftops-renderer-default=pdftocairo")
        if default:
            self.run("lpadmin", "-d", name)
        return output

    def stop_printer(self, name):
        self.run("cupsdisable", name)

    def jobs(self, name, which="not-completed"):
        return self.run("lpstat", "-W", which, "-o", name).splitlines()

    @staticmethod
    def files(output):
        """The PDF files of a printer, oldest first."""
        return sorted(glob.glob(os.path.join(output, "*.pdf")), key=os.path.getmtime)

    def close(self):
        if self.daemon.poll() is None:
            self.daemon.terminate()
            try:
                self.daemon.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.daemon.kill()
                self.daemon.wait()
        for config in self.instances:
            if os.path.exists(config):
                os.remove(config)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
