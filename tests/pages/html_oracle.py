"""Checks the served start page against a real HTML5 parser (html5lib).

For each document (the corpus files, then generated ones), the served page must parse to the
original document with the message-channel and bridge script elements, each with its src as only
attribute, as the first two children of the first head, and the same document mode.
Usage: html_oracle.py <driver> <corpus dir> <message-channel path> <bridge path>
"""
import itertools
import os
import random
import subprocess
import sys

import html5lib
from xml.dom import Node


def parse(data):
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"))
    document = parser.parse(data, transport_encoding="utf-8")
    return document, parser.compatMode


def dump(node, out, depth=0):
    pad = "  " * depth
    if node.nodeType == Node.DOCUMENT_TYPE_NODE:
        out.append(f"{pad}doctype {node.name!r} {node.publicId!r} {node.systemId!r}")
    elif node.nodeType == Node.COMMENT_NODE:
        out.append(f"{pad}comment {node.data!r}")
    elif node.nodeType == Node.TEXT_NODE:
        out.append(f"{pad}text {node.data!r}")
    elif node.nodeType == Node.ELEMENT_NODE:
        attributes = [(a.name, a.value) for a in node.attributes.values()]
        out.append(f"{pad}<{node.namespaceURI} {node.tagName}> {attributes!r}")
    for child in node.childNodes:
        dump(child, out, depth + 1)
    return out


def first_head(node):
    if node.nodeType == Node.ELEMENT_NODE and node.tagName == "head":
        return node
    for child in node.childNodes:
        found = first_head(child)
        if found is not None:
            return found
    return None


def expected_tree(original, channel, bridge):
    document, mode = parse(original)
    head = first_head(document)
    for src in (bridge, channel):
        script = document.createElementNS(head.namespaceURI, "script")
        script.setAttribute("src", src)
        head.insertBefore(script, head.firstChild)
    return dump(document, []), mode


FRAGMENTS = [
    "<!DOCTYPE html>", "<!doctype HTML>", '<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "x">',
    "<!DOCTYPE html SYSTEM 'about:legacy-compat'>", " ", "\n", "\r\n", "\t", "\f",
    "<!-- c -->", "<!---->", "<!-->", "<!--->", "<!-- a --!>", "<!-- <!-- n -->", "<!-- x -",
    "<?xml x?>", "<!bogus>", "<![CDATA[x]]>", "</foo>", "</>", "</ 1>", "</head>", "</br>", "</body>",
    "</html>", "<html>", "<HTML lang='x>y'>", '<html a="1" b=2>', "<html x=y/>", "<html/>",
    "<head>", '<HEAD id="h>">', "<head/>", "<head a=>", "<Head\tclass=x>", '<head b/="c>">',
    "<meta charset=utf-8>", "<title>T</title>", "<p>", "text", "<body>", "<BODY class=b>",
    "<", "< x", "<3", "\x00", "\ufeff", "é", "<script>var a = '<head>';</script>",
    "<style>a{}</style>", "<template>t</template>", "<noscript>n</noscript>", "<frameset>",
    '<a b/="c>">', "<html x='", "<head x=\"", "<!--", "<!DOCTYPE html PUBLIC \"p\"",
    "<!DOCTYPE html SYSTEM \"s\" ", "<!DOCTYPE html PUBLIC \"p\" \"s\"", "<!DOCTYPE", "<?", "</x",
    "<svg><head></head></svg>", "<table>", "<base href=x>", "<link rel=x>",
]


def generated(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        parts = [rng.choice(FRAGMENTS) for _ in range(rng.randint(0, 8))]
        text = "".join(parts)
        if rng.random() < 0.3:
            text = text[: rng.randint(0, len(text))]
        data = text.encode("utf-8")
        if rng.random() < 0.1:
            data = b"\xef\xbb\xbf" + data
        yield f"generated #{_}", data


def main():
    driver, corpus, channel, bridge = sys.argv[1:5]
    cases = []
    for name in sorted(os.listdir(corpus)):
        with open(os.path.join(corpus, name), "rb") as f:
            cases.append((name, f.read()))
    cases.extend(generated(3000, 20261214))

    stdin = b"".join(str(len(data)).encode() + b"\n" + data for _, data in cases)
    result = subprocess.run([driver], input=stdin, capture_output=True, check=True)
    served, at = [], 0
    out = result.stdout
    while at < len(out):
        line_end = out.index(b"\n", at)
        size = int(out[at:line_end])
        served.append(out[line_end + 1 : line_end + 1 + size])
        at = line_end + 1 + size
    assert len(served) == len(cases), (len(served), len(cases))

    failures = 0
    for (name, original), page in zip(cases, served):
        want, want_mode = expected_tree(original, channel, bridge)
        got_document, got_mode = parse(page)
        got = dump(got_document, [])
        if want != got or want_mode != got_mode:
            failures += 1
            if failures <= 10:
                print(f"FAIL {name}: original {original!r}\n  served {page!r}")
                print(f"  mode want {want_mode} got {got_mode}")
                for w, g in itertools.zip_longest(want, got, fillvalue="<end>"):
                    marker = "  " if w == g else "!!"
                    print(f"  {marker} {w}   |   {g}")
    print(f"{len(cases) - failures}/{len(cases)} documents parse as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
