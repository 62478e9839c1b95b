#!/usr/bin/env bash
# The slow differential run: every document that the head insertion fuzzer has kept (its seeds and
# build/fuzz/corpus/head_insertion/, grown by scripts/fuzz.sh) is served as the start page and
# parsed by html5lib, which must find the original document with the two scripts first in the head.
# Usage: scripts/fuzz_html_oracle.sh [corpus folders...]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset linux >/dev/null
cmake --build --preset linux --target serve_page_driver

folders=("$@")
[ "${#folders[@]}" -gt 0 ] || folders=(fuzz/corpus/head_insertion build/fuzz/corpus/head_insertion)
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
for folder in "${folders[@]}"; do
  [ -d "$folder" ] && find "$folder" -maxdepth 1 -type f -exec cp -t "$corpus" {} +
done
# html5lib drops a UTF-8 sequence cut short by the end of the input, where the encoding standard
# (and so a browser) reads U+FFFD; such documents cannot be judged by this oracle.
/usr/bin/python3 - "$corpus" <<'PY'
import codecs, os, sys
skipped = 0
for name in os.listdir(sys.argv[1]):
    path = os.path.join(sys.argv[1], name)
    with open(path, "rb") as f:
        data = f.read()
    decoder = codecs.getincrementaldecoder("utf-8")("replace")
    decoder.decode(data, final=False)
    if decoder.getstate()[0]:
        os.remove(path)
        skipped += 1
print(f"skipped {skipped} documents that end inside a UTF-8 sequence")
PY
echo "documents from the corpus: $(find "$corpus" -type f | wc -l)"

/usr/bin/python3 tests/pages/html_oracle.py build/linux/tests/pages/serve_page_driver "$corpus" \
  /tolquen/channel.js /tolquen/bridge.js
