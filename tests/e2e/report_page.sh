#!/usr/bin/env bash
# report --html: a page of its own with nothing from elsewhere, opened in headless Chromium;
# its screenshot shows the charts drawn: each station's yield bars and the failures' Pareto
# bars, in their colours. The logs come from runs of four stations against the emulator, one
# of whose boards refuses a byte, one fails the erase and one holds another chip.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"
chromium=$(command -v chromium || true)
if [ -z "$chromium" ]; then
  echo "no Chromium here (scripts/setup --tests installs chromium)"
  exit 77
fi

export XDG_STATE_HOME=$work/state
cd "$work" || exit 1
head -c 512 /dev/urandom >fw.bin
"$cli" -d AT89C2051 -e --serial 0x7F0,2 --serial-start 40 --quantity 20 --log line.csv \
  job new fw.bin job.json 2>/dev/null || fail "job new"
start_sim good
good=$PTY
start_sim refusing --fault refuse-byte=100
refusing=$PTY
start_sim erase --fault erase-fail
erase=$PTY
start_sim other --signature 1E51FF
other=$PTY
run() {  # run STATION BOARD CHIPS
  yes '' | head -n $(($3 - 1)) | "$cli" -q --station "$1" --repeat -p "$2" run job.json \
    >/dev/null 2>>runs.err
}
run "line <1>" "$good" 4
run line-2 "$refusing" 3
run line-3 "$erase" 2
run line-4 "$other" 1
run line-2 "$good" 1
[ "$(grep -c ',ok,' line.csv)" = 5 ] || fail "five good chips: $(cat line.csv)"

expect 0 "report --html" -- "$cli" report --html page.html line.csv
grep -q "wrote page.html" "$work/stderr" || fail "no word of the page: $(cat "$work/stderr")"
# One file: no script, nothing loaded from elsewhere; a station's name is text, not markup.
grep -qi "<script" page.html && fail "the page has a script"
grep -Eqi "(src|href)=|url\(|@import|https?:" page.html && fail "the page loads something"
grep -q "line &lt;1&gt;" page.html || fail "the station's name is not escaped"
grep -q "<td>job</td><td>1</td><td>20</td><td>5</td><td>15</td>" page.html ||
  fail "the quantity left: $(grep -o '<h2>Quantities.*' page.html)"
grep -q "<td>line.csv</td><td>holds</td>" page.html || fail "the chain's state"

"$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=900,1400 \
  --user-data-dir="$work/chromium" --screenshot="$work/page.png" "file://$work/page.html" \
  >/dev/null 2>"$work/chromium.err" || fail "chromium: $(tail -n 3 "$work/chromium.err")"
python3 - "$work/page.png" <<'PY' || fail "the charts are not drawn"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat = 8, b""
while pos < len(data):
    size, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + size]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + size
assert depth == 8 and colour in (2, 6), (depth, colour)
step = 3 if colour == 2 else 4
raw, stride = zlib.decompress(idat), width * step
rows, prev, at = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - step] if i >= step else 0
        b, c = prev[i], prev[i - step] if i >= step else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line))
    prev = line
count = {}
for line in rows:
    for x in range(0, stride, step):
        rgb = line[x:x + 3]
        count[rgb] = count.get(rgb, 0) + 1
# The stations' bars (the first two colours) and the failures' bars, each a solid area.
for name, rgb in (("station 1", "1e6fb8"), ("station 2", "e07b00"), ("failures", "c62828")):
    n = count.get(bytes.fromhex(rgb), 0)
    assert n > 500, (name, n)
    print(name, n, "pixels")
PY
exit "$failures"
