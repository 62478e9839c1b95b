"""Checks which address the start page frames against a real HTML5 parser (html5lib): for each
generated document, the shell's first frame source is the src of the first iframe element the parser
builds (with the character references it decodes), or none when that element has no address.
Usage: frame_source_oracle.py <driver>
"""
import random
import subprocess
import sys

import html5lib
from xml.dom import Node

XHTML = "http://www.w3.org/1999/xhtml"

FRAGMENTS = [
    '<iframe src="https://t.example/a">', "<IFRAME SRC='https://t.example/b'>", "<iframe src=https://t.example/c>",
    '<iframe title="a>b" src="https://t.example/d">', "<iframe srcdoc='<p>x</p>'>", '<iframe src="">',
    "<iframe>", '<iframe src="https://t.example/e?a=1&amp;b=&#50;&#x33;">', '<iframe src="x" src="y">',
    '<iframe data-src="https://wrong.example" src="https://t.example/f">', "<iframe/src=https://t.example/g>",
    "<iframes src=x>", "<iframe-x src=x>", "</iframe>", "<!-- ", " -->", "<!-->", "<!--->", "--!>", "<!",
    "<?x ", "</ ", "</>", ">", '"', "'", "<script>", "</script>", "</script ", "<style>", "</style>",
    "<title>", "</title>", "<textarea>", "</textarea>", "<xmp>", "</xmp>", "<template>", "</template>",
    "<p>", "<div id='a>b'>", "text", " ", "\n", "<", "a < b", "<!DOCTYPE html>", "<html>", "<head>",
    "<body>", "</body>", "<plaintext>", "<br/>", "<a href='x'>", "<img src='y'>",
]


def first_frame(node):
    if node.nodeType == Node.ELEMENT_NODE:
        if node.tagName == "iframe" and node.namespaceURI == XHTML:
            return node
        if node.tagName == "template":
            return None  # inert content
    for child in node.childNodes:
        found = first_frame(child)
        if found is not None:
            return found
    return None


def expected(data):
    document = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom")).parse(data, transport_encoding="utf-8")
    frame = first_frame(document)
    if frame is None or not frame.hasAttribute("src") or frame.getAttribute("src") == "":
        return b"-"
    return frame.getAttribute("src").encode("utf-8")


def generated(count, seed):
    rng = random.Random(seed)
    for n in range(count):
        parts = [rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 10))]
        yield f"generated #{n}", "".join(parts).encode("utf-8")


def main():
    driver = sys.argv[1]
    cases = list(generated(5000, 20270102))
    stdin = b"".join(str(len(data)).encode() + b"\n" + data for _, data in cases)
    out = subprocess.run([driver, "--frame-source"], input=stdin, capture_output=True, check=True).stdout
    answers, at = [], 0
    while at < len(out):
        line_end = out.index(b"\n", at)
        size = int(out[at:line_end])
        answers.append(out[line_end + 1: line_end + 1 + size])
        at = line_end + 1 + size
    assert len(answers) == len(cases), (len(answers), len(cases))
    failures = 0
    for (name, data), got in zip(cases, answers):
        want = expected(data)
        if want != got:
            failures += 1
            if failures <= 10:
                print(f"FAIL {name}: {data!r}\n  html5lib {want!r}, shell {got!r}")
    print(f"{len(cases) - failures}/{len(cases)} documents frame what the parser frames")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
