"""Printing from the terminal against a real print system: a CUPS daemon of the test's own with PDF
printers (print_system.py). With silent printing a ticket goes to the default printer at once, on
that printer's default paper, with no window in between; a print that cannot happen is one error
line and the window's notice, and the program and the page go on. Without it, WebKit's print dialog
opens, proposing a file in the user's documents folder.

  scripts/xvfb.sh 1280x1024x24 python3 printing_test.py --silent EXE --dialog EXE --port N
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_test  # noqa: E402
import print_system  # noqa: E402
from deadline import wait_until  # noqa: E402
from e2e_test import INTERRUPT_LINES, viewable_top_level_windows, visible_windows  # noqa: E402
from print_system import PrintSystem  # noqa: E402
from terminal_server import TerminalServer  # noqa: E402
from terminal_test import click, pixel, placed_window  # noqa: E402

ARGS = None
SKIP = print_system.available()

# A ticket: text and a barcode of bars, a style of its own for paper. Each click on the button fills
# in the next ticket, prints it, and at once puts the next customer's screen in its place: the paper
# must show the ticket as it was when the page asked for the print.
TICKET_PAGE = """<!DOCTYPE html>
<html><head><title>Ticket</title><style>
  body { margin: 0; font: 16px sans-serif; background: #fff; }
  #print, #receipt { position: fixed; left: 0; top: 0; width: 200px; height: 120px; }
  #receipt { top: 150px; }
  .barcode { display: flex; height: 25mm; margin-top: 5mm; }
  .barcode span { width: 1mm; height: 100%; border-left: 1mm solid #000; margin-right: 1.5mm; }
  .on-screen { color: #444; }
  @media print {
    #print, #receipt, .on-screen { display: none; }
    .ticket { font: 14pt monospace; }
  }
</style></head><body>
<button id="print">Print</button>
<button id="receipt" onclick="window.open('/animal/receipt', '_blank', 'width=400,height=300')">Receipt</button>
<p class="on-screen">SCREEN ONLY</p>
<div class="ticket" id="ticket"></div>
<script>
let number = 0;
document.getElementById("print").addEventListener("click", () => {
  number += 1;
  const code = String(number).padStart(4, "0");
  document.getElementById("ticket").innerHTML =
    "<p>TOLQUEN TICKET " + code + "</p><p>ADULT 2 x 9.00 EUR</p><div class='barcode'>" +
    "<span></span>".repeat(24) + "</div>";
  const started = performance.now();
  window.print();
  const took = performance.now() - started;
  document.getElementById("ticket").innerHTML = "<p>NEXT CUSTOMER</p>";
  fetch("/report/printed-" + number, { method: "POST", body: JSON.stringify({ took }) });
});
</script></body></html>"""

# A popup that prints itself once it has loaded, reports, and closes: the job must leave all the same
# (on a busy machine it had not always left by the time the report was answered).
RECEIPT_PAGE = """<!DOCTYPE html><html><head><title>Receipt</title></head><body><p>TOLQUEN RECEIPT 0001</p>
<script>
window.addEventListener("load", () => {
  window.print();
  fetch("/report/receipt", { method: "POST", body: JSON.stringify({ printed: true }) }).then(() => window.close());
});
</script></body></html>"""

# Where the buttons are, inside the window.
BUTTON = (100, 60)
RECEIPT_BUTTON = (100, 210)
# The first row of the print dialog's list of printers, inside the dialog.
PRINT_TO_FILE = (90, 86)


def print_to_file_row(dialog):
    """Points along the first row's text, on the screen: dark once the list shows its printers."""
    place = e2e_test.geometry(dialog)
    return [(place["x"] + x, place["y"] + PRINT_TO_FILE[1]) for x in range(60, 130, 3)]


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, check=True).stdout


def pdf_page_sizes(path):
    """Each page's size in points, as pdfinfo reports it."""
    out = subprocess.run(["pdfinfo", "-f", "1", "-l", "99", path], capture_output=True, text=True,
                         check=True).stdout
    sizes = []
    for line in out.splitlines():
        if line.startswith("Page") and "size:" in line:
            width, _, height = line.split("size:")[1].split()[:3]
            sizes.append((round(float(width)), round(float(height))))
    return sizes


def bar_rows(path):
    """How many rows of the first page, drawn at 100 dpi, cross exactly the barcode's 24 bars: 24
    dark runs of one width."""
    picture = subprocess.run(["pdftoppm", "-gray", "-r", "100", "-f", "1", "-l", "1", path],
                             capture_output=True, check=True).stdout
    # A binary PGM: "P5\n<width> <height>\n<max>\n" and a byte per pixel.
    magic, size, _, pixels = picture.split(b"\n", 3)
    assert magic == b"P5", magic
    width, height = (int(v) for v in size.split())
    rows = 0
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        runs, length = [], 0
        for x in range(width):
            if row[x] < 100:
                length += 1
            elif length:
                runs.append(length)
                length = 0
        if len(runs) == 24 and max(runs) - min(runs) <= 1:
            rows += 1
    return rows


def error_output(program):
    """The program's standard error less GTK's warnings that this machine has no system bus: GTK's print
    backends look for network printers (Avahi) and colour profiles (colord) there. A till has one."""
    return re.sub(r"\n\*\* \([^)]*\): WARNING \*\*: [0-9:.]+: (Couldn't connect to D-Bus system bus|"
                  r"failed to contact colord)[^\n]*\n", "", program.error_output())


def whole(path):
    """Whether `path` is a PDF file written to its end."""
    try:
        return os.path.exists(path) and bool(pdf_page_sizes(path))
    except subprocess.CalledProcessError:
        return False  # still being written


def completed_file(output, count, program):
    """The `count`th PDF file in `output`, once cups-pdf has written it whole."""
    def ready():
        files = PrintSystem.files(output)
        return files[count - 1] if len(files) >= count and whole(files[count - 1]) else None
    return wait_until(ready, 30, f"no PDF number {count} in {output}",
                      detail=lambda: f"it holds {os.listdir(output)}; {program.detail()}")


@unittest.skipIf(SKIP, SKIP)
class PrintingTest(e2e_test.E2E):
    def setUp(self):
        super().setUp()
        self.home = tempfile.TemporaryDirectory(prefix="tolquen-home-")
        self.addCleanup(self.home.cleanup)
        self.config = os.path.join(self.home.name, "config")
        os.makedirs(self.config)

    def start_with(self, executable, cups, working=None):
        """The program with its own home, talking to `cups` alone, started in `working`."""
        saved, folder = dict(os.environ), os.getcwd()
        os.environ.update(cups.environment({"HOME": self.home.name, "XDG_CONFIG_HOME": self.config}))
        os.chdir(working or self.home.name)
        try:
            return self.start(executable)
        finally:
            os.chdir(folder)
            os.environ.clear()
            os.environ.update(saved)

    def print_ticket(self, window, recorder, number, program):
        click(window, *BUTTON)
        return recorder.wait_report(f"printed-{number}", 30, detail=program.detail)

    def assert_notice_shown(self, window, program):
        """The notice's dark box at the bottom centre of the window, over the white page."""
        place = e2e_test.geometry(window)
        row = place["y"] + place["height"] - 24 - 18
        columns = range(place["x"] + place["width"] // 2 - 40, place["x"] + place["width"] // 2 + 41, 20)
        wait_until(lambda: any(max(pixel(x, row)) < 128 for x in columns), 10,
                   "the printing's notice not shown at the bottom of the window", step=0.05, detail=program.detail)

    def test_tickets_print_at_once_on_the_default_printers_paper_and_a_printer_that_cannot_is_told(self):
        routes = {"/animal/receipt": (200, "text/html", RECEIPT_PAGE)}
        with PrintSystem() as cups, TerminalServer(ARGS.port, page=TICKET_PAGE, routes=routes) as recorder:
            office = cups.add_pdf_printer("office", "Letter")
            tickets = cups.add_pdf_printer("tickets", "A5", default=True)
            program = self.start_with(ARGS.silent, cups)
            window = placed_window(program)
            recorder.wait_request("/animal/taquilla", 10)
            windows_before = viewable_top_level_windows()
            for number in (1, 2):
                with self.subTest(ticket=number):
                    report = self.print_ticket(window, recorder, number, program)
                    path = completed_file(tickets, number, program)
                    text = pdf_text(path)
                    self.assertIn(f"TOLQUEN TICKET {number:04d}", text)
                    self.assertIn("ADULT 2 x 9.00 EUR", text)
                    # The paper's own style, and the ticket as it was when the page printed it.
                    self.assertNotIn("SCREEN ONLY", text)
                    self.assertNotIn("NEXT CUSTOMER", text)
                    # 25 mm of bars: about 98 rows.
                    self.assertGreater(bar_rows(path), 80, "the barcode's bars")
                    # A5 is the printer's default; the machine's own would be A4 or Letter.
                    self.assertEqual(set(pdf_page_sizes(path)), {(421, 595)})
                    # The page's script went on, and no dialog or other window came up.
                    self.assertGreaterEqual(report["took"], 0)
                    self.assertEqual(viewable_top_level_windows(), windows_before)
            # A popup of the terminal prints the same way.
            click(window, *RECEIPT_BUTTON)
            recorder.wait_report("receipt", 30, detail=program.detail)
            self.assertIn("TOLQUEN RECEIPT 0001", pdf_text(completed_file(tickets, 3, program)))
            wait_until(lambda: not visible_windows("Receipt"), 20, "the receipt's popup not closed by itself")
            self.assertEqual(viewable_top_level_windows(), windows_before)
            self.assertEqual(PrintSystem.files(office), [])
            self.assertEqual(error_output(program), "")

            # Stopped: the ticket waits in the printer's queue, and the clerk is told.
            cups.stop_printer("tickets")
            self.print_ticket(window, recorder, 3, program)
            stopped = 'ERR | Printing failed: the printer "tickets" is stopped; the job waits in its queue\n'
            wait_until(lambda: stopped in error_output(program), 30, "no line for the stopped printer",
                       detail=program.detail)
            self.assert_notice_shown(window, program)
            self.assertEqual(len(cups.jobs("tickets")), 1, "the ticket in the stopped printer's queue")
            self.assertEqual(len(PrintSystem.files(tickets)), 3)
            # Started again, the printer prints it.
            cups.run("cupsenable", "tickets")
            self.assertIn("TOLQUEN TICKET 0003", pdf_text(completed_file(tickets, 4, program)))

            # Refusing jobs: the print system drops the job without a word to the program; the clerk is told.
            cups.run("cupsreject", "tickets")
            self.print_ticket(window, recorder, 4, program)
            refused = 'ERR | Printing failed: the printer "tickets" does not accept jobs\n'
            wait_until(lambda: refused in error_output(program), 30, "no line for the printer refusing jobs",
                       detail=program.detail)
            self.assertEqual(len(PrintSystem.files(tickets)), 4)
            program.signal(signal.SIGTERM)
            self.assertEqual(program.wait(), 0)
            self.assertEqual(error_output(program), stopped + refused + INTERRUPT_LINES)

    def test_without_a_printer_a_print_is_one_error_line_and_a_notice(self):
        cases = [
            ("no printer", [], "no printer is set up"),
            ("no default printer", [("office", "A4")], "no default printer is set"),
            # CUPS not running at all: the toolkit lists its print-to-file destination alone.
            ("no print system", None, "no printer is set up"),
        ]
        for name, printers, reason in cases:
            with self.subTest(name), PrintSystem() as cups, TerminalServer(ARGS.port, page=TICKET_PAGE) as recorder:
                if printers is None:
                    cups.close()
                for printer, paper in printers or []:
                    cups.add_pdf_printer(printer, paper)
                program = self.start_with(ARGS.silent, cups)
                window = placed_window(program)
                recorder.wait_request("/animal/taquilla", 10)
                line = f"ERR | Printing failed: {reason}\n"
                for number in (1, 2):
                    # The page goes on after each, and each is told.
                    self.print_ticket(window, recorder, number, program)
                    wait_until(lambda: error_output(program).count(line) == number, 20,
                               f"no line for print {number}", detail=program.detail)
                self.assert_notice_shown(window, program)
                self.assertEqual(visible_windows("Print"), [])
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)
                self.assertEqual(error_output(program), line * 2 + INTERRUPT_LINES)

    def test_without_silent_printing_the_dialog_proposes_the_documents_folder(self):
        cases = [
            ('XDG_DOCUMENTS_DIR="$HOME/Documentos"\n', "Documentos"),
            (None, "Documents"),
        ]
        for dirs, folder in cases:
            with self.subTest(dirs=dirs), PrintSystem() as cups, \
                    TerminalServer(ARGS.port, page=TICKET_PAGE) as recorder:
                dirs_file = os.path.join(self.config, "user-dirs.dirs")
                if dirs is None:
                    if os.path.exists(dirs_file):
                        os.remove(dirs_file)
                else:
                    with open(dirs_file, "w") as out:
                        out.write(dirs)
                # The program starts in a folder of its own, which the dialog must not propose.
                working = tempfile.mkdtemp(dir=self.home.name, prefix="working-")
                program = self.start_with(ARGS.dialog, cups, working)
                window = placed_window(program)
                recorder.wait_request("/animal/taquilla", 10)
                click(window, *BUTTON)
                dialog = wait_until(lambda: visible_windows("Print"), 20, "no print dialog",
                                    detail=program.detail)[0]
                # No printer but the file, the list's first row: a double click on it prints to the file
                # that the dialog proposes.
                wait_until(lambda: any(max(pixel(x, y)) < 128 for x, y in print_to_file_row(dialog)), 20,
                           "the dialog's list of printers not shown", step=0.05, detail=program.detail)
                e2e_test.run(["xdotool", "mousemove", "--window", dialog, str(PRINT_TO_FILE[0]), str(PRINT_TO_FILE[1]),
                              "click", "--repeat", "2", "--delay", "80", "1"])
                saved = os.path.join(self.home.name, folder, "Ticket.pdf")
                wait_until(lambda: whole(saved), 30, f"{saved} never written",
                           detail=lambda: f"home holds {sorted(os.listdir(self.home.name))}; {program.detail()}")
                self.assertIn("TOLQUEN TICKET 0001", pdf_text(saved))
                self.assertEqual(os.listdir(working), [])
                # The page's script went on once the dialog closed.
                recorder.wait_report("printed-1", 20, detail=program.detail)
                program.signal(signal.SIGTERM)
                self.assertEqual(program.wait(), 0)


def main():
    global ARGS
    ARGS, argv = e2e_test.suite_options("--silent", "--dialog")
    # The programs start in folders of their own.
    ARGS.silent, ARGS.dialog = os.path.abspath(ARGS.silent), os.path.abspath(ARGS.dialog)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
