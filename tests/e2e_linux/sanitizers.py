"""The sanitized programs (preset linux-asan): their environment and the reading of their reports.

The programs start with the ASan runtime preloaded (TOLQUEN_E2E_PRELOAD names it); WebKit hands the
environment on to its web and network processes, so the instrumented web extension loads into the
web process too. Every process writes its reports to files of a folder of the test's own, never to
standard error, whose exact content the tests check.

A leak counts against us when a frame of ours holds it, unless the innermost frame of ours only
called into GLib, GTK or WebKit, which keep that memory for the rest of the process: type
registrations, caches, singletons. Leaks with no frame of ours are WebKit's or GLib's own. Every
other report (ASan errors, UBSan findings) fails wherever it is.
"""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PRELOAD = os.environ.get("TOLQUEN_E2E_PRELOAD", "")

# Libraries whose calls may keep what they allocate for the process's life.
TOOLKIT = re.compile(r"/lib(glib|gobject|gio|gmodule|gtk|gdk|webkit2gtk|javascriptcoregtk)-[^/]*\.so")
# Calls that hand the memory to the caller: a leak through them is the caller's.
CALLER_OWNS = {
    "g_malloc", "g_malloc0", "g_realloc", "g_try_malloc", "g_strdup", "g_strndup", "g_strdup_printf",
    "g_strconcat", "g_build_filename", "g_file_read_link", "g_path_get_dirname", "g_bytes_new",
    "g_error_new", "g_error_new_literal", "g_variant_new", "g_object_new", "g_object_ref",
    "g_object_ref_sink", "soup_message_headers_new", "g_memory_input_stream_new_from_bytes",
}


def enabled():
    return bool(PRELOAD)


def environment(env, folder):
    """`env` for a sanitized program whose processes report into `folder`."""
    if not enabled():
        return env
    env = dict(env)
    env["LD_PRELOAD"] = PRELOAD
    logs = os.path.join(folder, "report")
    # Errors abort the process (a status no test accepts); leaks leave the status alone and are
    # judged from the reports by check(). Stacks are unwound by frame pointers: the slower unwinder,
    # called from every allocation, deadlocks in JavaScriptCore's web process.
    env["ASAN_OPTIONS"] = f"log_path={logs}:detect_leaks=1:exitcode=0:abort_on_error=1:malloc_context_size=40"
    env["LSAN_OPTIONS"] = f"log_path={logs}:exitcode=0"
    env["UBSAN_OPTIONS"] = (
        f"log_path={logs}:print_stacktrace=1:halt_on_error=1:abort_on_error=1:"
        f"suppressions={os.path.join(HERE, 'ubsan.supp')}"
    )
    return env


FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ in (\S+)(.*)$")


def ours(frame_text):
    """A frame in our sources, or in a module built from them."""
    return SOURCE + os.sep in frame_text


def leak_is_toolkit_kept(frames):
    """True when the innermost frame of ours only called into GLib, GTK or WebKit (or none is ours)."""
    for index, (function, rest) in enumerate(frames):
        if ours(function + rest):
            if index == 0:
                return False
            callee_function, callee_rest = frames[index - 1]
            return bool(TOOLKIT.search(callee_rest)) and callee_function not in CALLER_OWNS
    return True


def findings(text, count_leaks=True):
    """The reports in one log file that count against us, as texts."""
    found = []
    if "ERROR: LeakSanitizer" not in text:
        return [text] if text.strip() else []
    if not count_leaks:
        return found
    for block in re.split(r"\n(?=(?:Direct|Indirect) leak of )", text):
        if not re.match(r"(Direct|Indirect) leak of ", block):
            continue
        frames = []
        for line in block.splitlines():
            match = FRAME.match(line)
            if match:
                frames.append((match.group(2), match.group(3)))
        if not leak_is_toolkit_kept(frames):
            found.append(block)
    return found


# The first line of a UBSan report: "file:line:column: runtime error: ...".
UBSAN_REPORT = re.compile(r"^.*:\d+:\d+: runtime error: .*$", re.MULTILINE)


def standard_error_findings(text):
    """UBSan's reports in a program's standard error, as texts.

    GCC links UBSan as a runtime of its own beside ASan's, and with ASan present that runtime never
    reads log_path: its reports, the web process's included (WebKit's processes share the program's
    standard error), go to standard error whatever the options say."""
    found = []
    for match in UBSAN_REPORT.finditer(text):
        # The report ends with its stack, followed by an empty line.
        end = text.find("\n\n", match.start())
        found.append(text[match.start() : end if end >= 0 else len(text)].rstrip())
    return found


def check(folder, count_leaks=True, standard_errors=()):
    """Every finding in the report files of `folder`, as one text ("" when clean).

    `count_leaks` is False for a run ended on purpose while calls and requests were still on their
    way: the process ends without waiting for their threads, so what they hold is reported as leaked.
    Errors count always. `standard_errors`: what the programs wrote to standard error, for UBSan's
    reports."""
    if not enabled():
        return ""
    texts = [f"--- standard error\n{finding}" for text in standard_errors for finding in standard_error_findings(text)]
    if not os.path.isdir(folder):
        return "\n".join(texts)
    for name in sorted(os.listdir(folder)):
        if name.startswith("report"):
            with open(os.path.join(folder, name), errors="replace") as file:
                for finding in findings(file.read(), count_leaks):
                    texts.append(f"--- {name}\n{finding}")
    return "\n".join(texts)
