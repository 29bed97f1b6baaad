#!/usr/bin/env bash
# The Windows command line under Wine against vantorelle-board-sim: COM1 is pointed at the
# emulator's pseudo-terminal, and the Win32 serial calls do the rest. Skipped (exit 77, shown
# by ctest) only when Wine cannot start at all.
# Then its installer: installed silently, the installed programs run (the window on a virtual
# display: Ctrl+R reads a chip through COM1, Exit stores the settings in the registry), the
# window's tests on Windows' own platform plugin, uninstalled; and its zip.
# usage: wine_e2e.sh WINDOWS-CLI LINUX-CLI SIMULATOR INSTALLER ZIP WINDOW-TESTS
set -u
exe=$1
cli=$2
sim=$3
installer=$4
zip=$5
window_tests=$6
source "$(dirname "$0")/../e2e/lib.sh"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
stop_wine() { "$wineserver" -k 2>/dev/null; }
cleanup_hooks+=(stop_wine)

[ -f "$exe" ] || { echo "FAIL: no $exe: run scripts/build-windows first"; exit 1; }
if ! [ -x "$wine" ] || ! "$wine" wineboot --init >"$work/wineboot.log" 2>&1; then
  echo "SKIPPED: Wine cannot start: $(tail -n 3 "$work/wineboot.log" 2>/dev/null)"
  exit 77
fi

restart_wine() {  # ends every Windows program of the prefix, then starts a server that stays
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  # A server that stays: one that ends by itself a few seconds after its last client can do so
  # just as the next client connects ("recvmsg: Connection reset by peer").
  "$wineserver" -p 2>/dev/null
}

start_com1() {  # start_com1 NAME [sim options]: an emulator, with COM1 pointed at it
  start_sim "$@"
  # Wine's mount manager keeps the COM links after its Ports key; the link alone is redone.
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$PTY" /f >/dev/null 2>&1
  restart_wine
  ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com1"
}

window_named() {  # window_named PATTERN: the id of a window whose title matches, within 60 s
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

win() { "$wine" "$exe" --timeout "$generous_timeout" "$@"; }

head -c 65536 /dev/urandom >"$work/flash.bin"
# "verify -" chooses its loader by the first byte (':' Intel HEX, 'S' S-records): a random
# flash must not start like a record file, or its binary copy would be read as one.
printf '\x00' | dd of="$work/flash.bin" bs=1 count=1 conv=notrunc 2>/dev/null
cp "$work/flash.bin" "$work/flash.orig"
start_com1 good --memory "$work/flash.bin" --log "$work/win-wire.log"

# The ports of the device manager (SetupAPI): a table, whatever Wine lists.
expect 0 "ports" -- win ports
tr -d '\r' <"$work/stdout" | head -n 1 | grep -q "^PORT *DEVICE$" || fail "ports: $(cat "$work/stdout")"
expect 0 "id" -- win -p COM1 -d AT89C2051 id
printf ' 0x1E\t ATMEL\r\n 0x21\t AT89C2051\r\n' | cmp -s - "$work/stdout" ||
  printf ' 0x1E\t ATMEL\n 0x21\t AT89C2051\n' | cmp -s - "$work/stdout" ||
  fail "id output: $(od -c "$work/stdout" | head -n 3)"

# A read, byte for byte the emulator's flash; its wire bytes equal the Linux build's.
: >"$work/win-wire.log"
expect 0 "read" -- win -p COM1 -d AT89C2051 read "$work/read.bin"
cmp -s "$work/read.bin" <(head -c 2048 "$work/flash.orig") || fail "read differs from the flash"
start_sim linux --memory "$work/flash.bin" --log "$work/linux-wire.log"
expect 0 "Linux read" -- "$cli" -p "$PTY" -d AT89C2051 read "$work/read-linux.bin"
cmp -s "$work/win-wire.log" "$work/linux-wire.log" || fail "wire bytes of a read differ from the Linux build's"

# "-": standard output and input carry the bytes unchanged (no CR added before a LF).
win -p COM1 -d AT89C2051 read - >"$work/stdout.bin" 2>"$work/stderr" || fail "read -: $(cat "$work/stderr")"
cmp -s "$work/stdout.bin" <(head -c 2048 "$work/flash.orig") || fail "read - differs from the flash"
win -p COM1 -d AT89C2051 verify - <"$work/stdout.bin" >/dev/null 2>"$work/stderr" ||
  fail "verify -: $(cat "$work/stderr")"

# Program, then verify.
head -c 2048 /dev/urandom >"$work/image.bin"
expect 0 "program" -- win -e -p COM1 -d AT89C2051 program "$work/image.bin"
expect 0 "verify" -- win -p COM1 -d AT89C2051 verify "$work/image.bin"
cmp -s -n 2048 "$work/flash.bin" "$work/image.bin" || fail "flash after program"

# Conversions: the same bytes as the Linux build.
srec_cat "$work/image.bin" -binary -o "$work/in.hex" -intel
srec_cat "$work/image.bin" -binary -o "$work/in.s19" -motorola
for in in in.hex in.s19; do
  for out in out.bin out.hex out.s19; do
    expect 0 "convert $in $out" -- win -d AT89C2051 convert "$work/$in" "$work/win-$in-$out"
    "$cli" -d AT89C2051 convert "$work/$in" "$work/linux-$in-$out" 2>/dev/null
    cmp -s "$work/win-$in-$out" "$work/linux-$in-$out" || fail "convert $in to $out differs"
  done
done

# Saving: an existing file is replaced, a read-only one is refused and stays as it was.
echo old >"$work/existing.bin"
expect 0 "save over a file" -- win -d AT89C2051 convert "$work/image.bin" "$work/existing.bin"
cmp -s "$work/existing.bin" "$work/image.bin" || fail "save over a file"
echo old >"$work/readonly.bin"
chmod 444 "$work/readonly.bin"
expect 1 "save over a read-only file" -- win -d AT89C2051 convert "$work/image.bin" "$work/readonly.bin"
tr -d '\r' <"$work/stderr" | grep -qx "Error opening file" || fail "read-only message: $(cat "$work/stderr")"
[ "$(cat "$work/readonly.bin")" = old ] || fail "the read-only file changed"
ls -a "$work" | grep -q '^\.vt' && fail "a temporary file was left behind"

# A silent board: its message and exit status.
start_com1 silent --fault silent
expect 1 "silent board" -- win --timeout 50 -p COM1 -d AT89C2051 blank
tr -d '\r' <"$work/stderr" | grep -qx " checksum error Korvo" || fail "silent board message"
tr -d '\r' <"$work/stderr" | grep -q "no answer from the board on COM1: it may be the wrong port, or the board has no power, or no cable" ||
  fail "silent board hint: $(cat "$work/stderr")"

# A signed job: keys made on either system sign and verify on the other, and the Windows
# station runs the job through COM1 with its serial numbers and log.
start_com1 job --memory "$work/flash.bin"
here=$PWD
cd "$work" || exit 1
head -c 2048 /dev/urandom >fw.bin
expect 0 "keygen under Wine" -- win job keygen wkey
# The secret key's access list names its user alone; Wine shows it as no rights for others.
[ "$(stat -c %a wkey.key | cut -c3)" = 0 ] && [ "$(stat -c %a wkey.pub | cut -c3)" != 0 ] ||
  fail "the secret key's rights: $(stat -c %A wkey.key) (the public key: $(stat -c %A wkey.pub))"
tr -d '\r' <wkey.pub >wkey.linux.pub
expect 0 "keygen on Linux" -- "$cli" job keygen lkey
expect 0 "job new" -- "$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 500 \
  --serial-file serials.txt --log line.csv job new fw.bin line.json
cp line.json line2.json
expect 0 "a Windows key signs on Linux" -- "$cli" --key wkey.key job sign line.json
expect 0 "and verifies on Linux" -- "$cli" --trust wkey.linux.pub job show line.json
expect 0 "a Linux key signs under Wine" -- win --key lkey.key job sign line2.json
expect 0 "and verifies on Linux" -- "$cli" --trust lkey.pub job show line2.json
expect 0 "and under Wine" -- win --trust lkey.pub job show line2.json
expect 2 "another key under Wine" -- win --trust wkey.pub run line2.json
tr -d '\r' <"$work/stderr" | grep -q "signed by another key" || fail "another key: $(cat "$work/stderr")"
expect 0 "run under Wine" -- win --trust wkey.pub -p COM1 --station W1 --operator ann run line.json
cmp -s -n 2032 "$work/flash.bin" fw.bin || fail "the job's image is not in the flash"
[ "$(od -An -tx1 -j 2032 -N 4 "$work/flash.bin" | tr -d " ")" = f4010000 ] || fail "serial 500 in the flash"
tr -d '\r' <serials.txt | grep -qx 501 || fail "serial file after the run: $(cat serials.txt)"
tr -d "\\r" <line.csv | tail -n 1 | grep -q ",ok,[0-9.]*,500,none,W1,ann," || fail "log row: $(tail -n 1 line.csv)"
expect 0 "a second chip under Wine" -- win --trust wkey.pub -p COM1 --station W1 --operator ann run line.json
expect 0 "the chain a Windows station wrote, checked on Linux" -- "$cli" report --verify line.csv
grep -q "every chain holds (2 rows, 1 station)" "$work/stdout" || fail "the Windows chain: $(cat "$work/stdout")"
expect 0 "and under Wine" -- win report --verify line.csv
# A release by two people, a quantity and a station's checkpoints under Wine: the policy names
# the Windows key as the engineer's and the Linux key as quality's; the station's own key,
# made under Wine, signs its checkpoints, which an auditor checks on Linux.
cat >trust.json <<EOF
{ "vantorelle_trust": 1,
  "keys": [ { "name": "ann", "key": "$(cat wkey.linux.pub)", "roles": ["engineer"] },
            { "name": "bo", "key": "$(cat lkey.pub)", "roles": ["quality"] } ],
  "require": ["engineer", "quality"] }
EOF
expect 0 "job new with a quantity" -- "$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 900 \
  --serial-file q.next --quantity 2 --log q.csv job new fw.bin q.json
"$cli" --key wkey.key job sign q.json 2>/dev/null || fail "sign q.json"
expect 2 "one role of two under Wine" -- win --trust trust.json -p COM1 run q.json
tr -d '\r' <"$work/stderr" | grep -q "it needs the signatures of engineer and quality" ||
  fail "one role: $(cat "$work/stderr")"
expect 0 "the second signature under Wine" -- win --key lkey.key job sign q.json
expect 0 "a station key under Wine" -- win job keygen wstation
tr -d '\r' <wstation.pub >wstation.linux.pub
yes '' | head -n 3 | win --trust trust.json -p COM1 --station W1 --station-key wstation.key \
  --repeat run q.json >/dev/null 2>q.err || fail "the quantity under Wine: $(tr -d '\r' <q.err)"
tr -d '\r' <q.err | grep -q "the job's quantity is reached: 2 of 2" || fail "no quantity: $(cat q.err)"
[ "$(grep -c ',ok,' q.csv)" = 2 ] || fail "not 2 good chips under Wine: $(cat q.csv)"
expect 0 "the Windows checkpoints, checked on Linux" -- "$cli" report --verify q.csv \
  --station-pub W1=wstation.linux.pub
grep -q 'station "W1": 1 checkpoint holds' "$work/stdout" || fail "checkpoint: $(cat "$work/stdout")"
expect 0 "report --serial under Wine" -- win --trust trust.json report --serial 901 q.csv
tr -d '\r' <"$work/stdout" | grep -q '"name": "bo"' || fail "record: $(cat "$work/stdout")"
expect 0 "report --html under Wine" -- win report --html q.html q.csv
grep -q "<svg" q.html || fail "the page under Wine"
cd "$here" || exit 1

# A station on the line's database: a PostgreSQL server of the test's own on 127.0.0.1. Its
# connection is cut while the station waits for the next chip; the station stops with what it
# could not write in its journal (under %LOCALAPPDATA%), and its next start writes the journal
# first. No number is then on two good chips, and every good chip has its row.
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  pg_settings="-c listen_addresses=127.0.0.1"
  source "$(dirname "$0")/../e2e/pg.sh"
  start_com1 station --memory "$work/flash.bin"
  here=$PWD
  cd "$work" || exit 1
  tcp="host=127.0.0.1 port=$port dbname=postgres"
  expect 0 "db setup under Wine" -- win --db "$tcp user=owner" db setup
  sql owner "CREATE ROLE w1 LOGIN" >/dev/null
  expect 0 "station w1" -- "$cli" --db "$(db owner)" db station add w1 w1 1
  expect 0 "job new" -- "$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 700 --series W \
    --require-db job new fw.bin station.json
  "$cli" --key wkey.key job sign station.json 2>/dev/null || fail "sign station.json"
  expect 0 "db series add" -- "$cli" --db "$(db owner)" db series add station.json
  expect 1 "another station's name" -- win --db "$tcp user=w1" --station w2 --trust wkey.pub \
    -p COM1 run station.json
  yes '' | head -n 3 | win --db "$tcp user=w1" --station w1 --trust wkey.pub --json --repeat \
    -p COM1 run station.json >station.out 2>station.err &
  station=$!
  # The cut comes while the second chip holds its number: its end goes into the journal.
  for _ in $(seq 600); do
    [ "$(sql owner "SELECT count(*) FROM vantorelle_log WHERE station = 'w1'")" -ge 1 ] &&
      [ "$(sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved'")" -ge 1 ] &&
      break
    sleep 0.05
  done
  sql owner "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'w1'" >/dev/null
  wait "$station"
  rc=$?
  [ "$rc" -le 1 ] || fail "the cut station: exit $rc: $(tr -d '\r' <station.err)"
  ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Vantorelle/journal-w1.jsonl >/dev/null 2>&1 ||
    fail "no journal under %LOCALAPPDATA%: $(tr -d '\r' <station.err)"
  expect 0 "the station again, its journal first" -- win --db "$tcp user=w1" --station w1 \
    --trust wkey.pub -p COM1 run station.json
  sql owner "SELECT serial FROM vantorelle_log WHERE result = 'ok'" >logged.txt
  sql owner "SELECT count(*) FROM vantorelle_allocation WHERE state = 'reserved'" >reserved.txt
  python3 - station.out logged.txt reserved.txt <<'PY' || fail "the good chips and the database disagree"
import json, sys
good = [c["serial"] for c in map(json.loads, filter(str.strip, open(sys.argv[1]))) if c["ok"]]
logged = [int(l) for l in open(sys.argv[2]) if l.strip()]
assert len(logged) == len(set(logged)), f"a number on two good rows: {logged}"
assert all(n in logged for n in good), f"good chips without their row: {good} / {logged}"
assert len(logged) >= 2, f"rows: {logged}"
assert open(sys.argv[3]).read().strip() == "0", "numbers left reserved"
PY
  expect 0 "report --db under Wine" -- win --db "$tcp user=owner" report
  tr -d '\r' <"$work/stdout" | grep -q "^chips: [0-9]*, good [0-9]*" || fail "report: $(cat "$work/stdout")"
  cd "$here" || exit 1
fi

# The default device (and port) from the registry, as the window program stores them.
start_com1 stored
key='HKCU\Software\Vantorelle\Ostrel'
"$wine" reg add "$key" /v Epr_eep /t REG_DWORD /d 39 /f >/dev/null 2>&1
"$wine" reg add "$key" /v Epr_DeviceID /t REG_DWORD /d 122 /f >/dev/null 2>&1
"$wine" reg add "$key" /v DEVICE /t REG_SZ /d AT89C2051 /f >/dev/null 2>&1
"$wine" reg add "$key" /v PORT /t REG_DWORD /d 0 /f >/dev/null 2>&1
expect 0 "device from the registry" -- win id
tr -d '\r' <"$work/stdout" | grep -q " AT89C2051" || fail "stored device: $(cat "$work/stdout")"
# A value of the wrong type fails as the store's rules say.
"$wine" reg add "$key" /v PORT /t REG_SZ /d Com2 /f >/dev/null 2>&1
expect 0 "wrong type in the registry" -- win -d AT89C2051 id
tr -d '\r' <"$work/stderr" | grep -q "Invalid data type for 'PORT'" || fail "wrong type: $(cat "$work/stderr")"

# The installer: silent (/S) into C:\Program Files\Vantorelle\bin, registered for removal;
# the installed program is stripped and works against the emulator; the uninstaller removes
# the folder and its registration.
[ -f "$installer" ] || fail "no installer $installer: run scripts/build-windows first"
installed="$WINEPREFIX/drive_c/Program Files/Vantorelle"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorelle'
if [ -f "$installer" ]; then
  # The installer ends when it is done (the server stays, see start_com1).
  # Asked to add its folder to a PATH longer than an NSIS string (1,024 characters), the
  # installer leaves the PATH as it was and says so in the install folder.
  long_path="C:\\windows\\system32;C:\\windows;$(printf 'C:\\Tools\\Folder%04d;' $(seq 1 80))"
  "$wine" reg add 'HKCU\Environment' /v PATH /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
  expect 0 "silent install" -- "$wine" "$installer" /S /PATH=user /DESKTOP=yes
  "$wine" reg query 'HKCU\Environment' /v PATH >"$work/path.txt" 2>&1
  tr -d '\r' <"$work/path.txt" | grep -qF "Folder0080;" || fail "the installer shortened a long PATH: $(head -c 300 "$work/path.txt")"
  tr -d '\r' <"$work/path.txt" | grep -qi 'Vantorelle\\bin' && fail "the installer wrote into a PATH it could not read"
  [ -f "$installed/PATH-not-changed.txt" ] || fail "the installer did not say that it left the long PATH"
  "$wine" reg delete 'HKCU\Environment' /v PATH /f >/dev/null 2>&1
  [ -f "$installed/bin/vantorelle-cli.exe" ] || fail "nothing installed under C:\Program Files\Vantorelle\bin"
  x86_64-w64-mingw32-objdump -h "$installed/bin/vantorelle-cli.exe" | grep -q '\.debug' &&
    fail "the installed program carries debug sections"
  "$wine" reg query "$uninstall_key" /v UninstallString >"$work/uninstall.txt" 2>&1 ||
    fail "no uninstaller registered"
  for f in bin/vantorelle.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll \
    bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll bin/libstdc++-6.dll \
    bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll README.txt license.txt licenses/LGPL-3.0-only.txt vantorelle-cli.txt troubleshooting.md \
    command-line.md production.md sql/001-line.sql sql/002-stations.sql; do
    [ -f "$installed/$f" ] || fail "the installer did not install $f"
  done
  # "Open with" for .hex and .s19, and a Start menu entry for the window.
  for ext in .hex .s19; do
    "$wine" reg query "HKLM\\Software\\Classes\\$ext\\OpenWithProgids" /v Vantorelle.Image >/dev/null 2>&1 ||
      fail "no Open with for $ext"
  done
  "$wine" reg query 'HKLM\Software\Classes\Vantorelle.Image\shell\open\command' >"$work/open.txt" 2>&1
  tr -d '\r' <"$work/open.txt" | grep -qF '"C:\Program Files\Vantorelle\bin\vantorelle.exe" "%1"' ||
    fail "the open command: $(cat "$work/open.txt")"
  find "$WINEPREFIX/drive_c" -ipath '*Start Menu*' -iname 'Vantorelle.lnk' 2>/dev/null | grep -q . ||
    fail "no Start menu entry for the window"
  find "$WINEPREFIX/drive_c" -ipath '*Desktop*' -iname 'Vantorelle.lnk' 2>/dev/null | grep -q . ||
    fail "/DESKTOP=yes made no desktop icon"
  # The DLLs come without their debug information, and every licence text license.txt names is
  # there.
  for dll in "$installed"/bin/*.dll "$installed"/bin/*/*.dll; do
    x86_64-w64-mingw32-objdump -h "$dll" | grep -q '\.debug' && fail "$(basename "$dll") carries debug sections"
  done
  for text in $(grep -o '[A-Za-z0-9.-]*\.txt' "$installed/license.txt" | sort -u); do
    [ -f "$installed/licenses/$text" ] || [ -f "$installed/licenses/third-party/$text" ] ||
      [ "$text" = license.txt ] || fail "license.txt names $text, which is not installed"
  done
  start_com1 installed --memory "$work/installed.bin"
  expect 0 "the installed program" -- "$wine" 'C:\Program Files\Vantorelle\bin\vantorelle-cli.exe' \
    --timeout "$generous_timeout" -p COM1 -d AT89C2051 -e program "$work/image.bin"
  cmp -s -n 2048 "$work/installed.bin" "$work/image.bin" || fail "the installed program: flash"
  # The zip holds the same files, byte for byte, with its README and the licences.
  python3 - "$zip" "$installed" <<'PY' || fail "the zip does not hold the installed files"
import os, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
files = {n.split("/", 1)[1]: n for n in archive.namelist() if not n.endswith("/")}
installed = set()
for folder, _, names in os.walk(sys.argv[2]):
    for name in names:
        installed.add(os.path.relpath(os.path.join(folder, name), sys.argv[2]).replace(os.sep, "/"))
installed.discard("Uninstall.exe")
installed.discard("PATH-not-changed.txt")
assert set(files) == installed, (sorted(set(files) ^ installed))
for rel, name in files.items():
    assert archive.read(name) == open(os.path.join(sys.argv[2], rel), "rb").read(), rel
assert "README.txt" in files and "license.txt" in files
PY

  # The zip is made again from the same build: the same bytes.
  stamp=$(python3 -c 'import calendar, sys, zipfile
print(calendar.timegm(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time + (0, 0, 0)))' "$zip")
  if (cd "$work" && cpack -G ZIP --config "$(dirname "$zip")/CPackConfig.cmake" -B "$work/zip2" >"$work/zip2.log" 2>&1); then
    python3 "$(dirname "$0")/../../packaging/windows/reproducible_zip.py" "$work/zip2/$(basename "$zip")" "$stamp"
    cmp -s "$zip" "$work/zip2/$(basename "$zip")" || fail "a second zip of the same build differs"
  else
    fail "cpack for a second zip: $(tail -n 5 "$work/zip2.log")"
  fi

  # The window, installed, on a virtual display: it starts with its caption and the chip stored
  # in the registry, Ctrl+R reads the emulator's chip through COM1, Exit (Ctrl+X) stores the
  # settings in the registry.
  display=:$((200 + RANDOM % 100))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  stop_xvfb() { kill "$xvfb" 2>/dev/null; }
  cleanup_hooks+=(stop_xvfb)
  export DISPLAY=$display
  sleep 1
  head -c 2048 /dev/urandom >"$work/window.bin"
  start_com1 window --memory "$work/window.bin" --log "$work/window-wire.log"
  "$wine" reg add "$key" /v PORT /t REG_DWORD /d 0 /f >/dev/null 2>&1
  "$wine" reg add "$key" /v frmEprom_width /t REG_DWORD /d 600 /f >/dev/null 2>&1
  "$wine" 'C:\Program Files\Vantorelle\bin\vantorelle.exe' >"$work/window.out" 2>&1 &
  window_pid=$!
  id=$(window_named 'Vantorelle \(ver 0\.5a\)')
  if [ -z "$id" ]; then
    fail "the installed window did not show: $(tail -n 5 "$work/window.out")"
  else
    title=$(xdotool getwindowname "$id")
    [ "$title" = "Vantorelle (ver 0.5a)  - " ] || fail "the window's caption: '$title'"
    eval "$(xdotool getwindowgeometry --shell "$id")"
    # A click on the window gives it the keyboard (there is no window manager to do it).
    xdotool mousemove $((X + 400)) $((Y + 300)) click 1
    sleep 0.5
    xdotool key ctrl+r
    for _ in $(seq 150); do
      [[ $(xdotool getwindowname "$id" 2>/dev/null) == *"AT89C2051 Image" ]] && break
      sleep 0.2
    done
    [[ $(xdotool getwindowname "$id" 2>/dev/null) == *"AT89C2051 Image" ]] ||
      fail "Ctrl+R did not read the chip: caption '$(xdotool getwindowname "$id")'"
    [ -s "$work/window-wire.log" ] || fail "the window sent nothing to COM1"
    # Save As through the system's dialog: a name typed without an extension gets the
    # writer's, in its case (binary, the first entry, and S-records, the third).
    for entry in 1 3; do
      xdotool key ctrl+s
      dialog=
      for _ in $(seq 150); do
        for w in $(xdotool search --onlyvisible --classname '^vantorelle' 2>/dev/null); do
          [ -z "$(xdotool getwindowname "$w" 2>/dev/null)" ] && dialog=$w
        done
        [ -n "$dialog" ] && break
        sleep 0.2
      done
      [ -n "$dialog" ] || { fail "Ctrl+S showed no save dialog"; break; }
      xdotool key End shift+Home
      xdotool type "$("$wine" winepath -w "$work/saved$entry" 2>/dev/null | tr -d '\r')"
      if [ "$entry" = 3 ]; then
        xdotool key Tab Down Down Return
      fi
      xdotool key Return
      for _ in $(seq 150); do
        xdotool search --onlyvisible --classname '^vantorelle' 2>/dev/null | grep -qx "$dialog" || break
        sleep 0.2
      done
    done
    for _ in $(seq 50); do
      [ -s "$work/saved1.BIN" ] && [ -s "$work/saved3.S19" ] && break
      sleep 0.2
    done
    cmp -s "$work/saved1.BIN" "$work/window.bin" ||
      fail "Save As, binary entry, typed saved1: $(cd "$work" && ls -d saved1* 2>/dev/null)"
    [ -s "$work/saved3.S19" ] ||
      fail "Save As, S-record entry, typed saved3: $(cd "$work" && ls -d saved3* 2>/dev/null)"
    xdotool key ctrl+x
  fi
  for _ in $(seq 150); do
    kill -0 "$window_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$window_pid" 2>/dev/null && fail "the window did not end at Exit" && kill "$window_pid"
  "$wine" reg query "$key" >"$work/stored.txt" 2>&1
  tr -d '\r' <"$work/stored.txt" | grep -q "DEVICE *REG_SZ *AT89C2051" ||
    fail "Exit did not store the chip: $(cat "$work/stored.txt")"
  tr -d '\r' <"$work/stored.txt" | grep -q "frmEprom_width *REG_DWORD" ||
    fail "Exit did not store the window's size: $(cat "$work/stored.txt")"
  # A file named on the command line (as "Open with" names it) is loaded at start.
  srec_cat "$work/image.bin" -binary -o "$work/opened.hex" -intel
  "$wine" 'C:\Program Files\Vantorelle\bin\vantorelle.exe' "$("$wine" winepath -w "$work/opened.hex" 2>/dev/null | tr -d '\r')" \
    >"$work/opened.out" 2>&1 &
  opened_pid=$!
  [ -n "$(window_named 'opened\.hex')" ] || fail "vantorelle FILE did not show FILE in its caption: $(xdotool search --name Vantorelle getwindowname 2>/dev/null | head -n 2)"
  kill "$opened_pid" 2>/dev/null
  restart_wine
  "$wine" 'C:\Program Files\Vantorelle\bin\vantorelle.exe' --version >"$work/version.txt" 2>&1
  tr -d '\r' <"$work/version.txt" | grep -qx "vantorelle [0-9.]*" || fail "vantorelle --version: $(cat "$work/version.txt")"

  # The window's tests on Windows' platform plugin, the last one against the emulator at the
  # line's own timing through COM1.
  if [ -f "$window_tests" ]; then
    # The faces a Windows installation has, from Wine's own fonts (fonts-wine).
    cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null ||
      fail "no Wine fonts to copy: is fonts-wine installed?"
    head -c 65536 /dev/urandom >"$work/line.bin"
    start_com1 line --memory "$work/line.bin" --line-timing
    VANTORELLE_TEST_PORT=COM1 VANTORELLE_TEST_FLASH=$("$wine" winepath -w "$work/line.bin" 2>/dev/null | tr -d '\r') \
      timeout 600 "$wine" "$window_tests" --gtest_brief=1 >"$work/window-tests.out" 2>&1 ||
      fail "the window's tests under Wine: $(tr -d '\r' <"$work/window-tests.out" | grep -v '^$' | tail -n 30)"
    tr -d '\r' <"$work/window-tests.out" | grep -E "window read of|PASSED|SKIPPED" | sed 's/^/wine: /'
    # Without those faces, in a prefix of its own, no field is left empty either.
    (
      export WINEPREFIX=$work/prefix-without-fonts
      "$wine" wineboot --init >/dev/null 2>&1
      status=0
      timeout 300 "$wine" "$window_tests" --gtest_filter=Window.EveryFieldDrawsItsText \
        >"$work/no-fonts.out" 2>&1 || status=1
      "$wineserver" -k 2>/dev/null
      exit "$status"
    ) || fail "fields without Windows' faces: $(tr -d '\r' <"$work/no-fonts.out" | grep -v '^$' | tail -n 20)"
  else
    fail "no $window_tests: run scripts/build-windows first"
  fi
  stop_xvfb
  # The uninstaller hands over to a copy of itself and ends at once: its work is awaited (two
  # minutes at most; it takes about a second).
  expect 0 "silent uninstall" -- "$wine" 'C:\Program Files\Vantorelle\Uninstall.exe' /S
  for _ in $(seq 600); do
    [ -e "$installed" ] || break
    sleep 0.2
  done
  [ -e "$installed" ] && fail "the uninstaller left $(find "$installed" | head -n 3)"
  "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registration"
  "$wine" reg query 'HKLM\Software\Classes\Vantorelle.Image' >/dev/null 2>&1 &&
    fail "the uninstaller left the image type"
  "$wine" reg query 'HKLM\Software\Classes\.hex\OpenWithProgids' /v Vantorelle.Image >/dev/null 2>&1 &&
    fail "the uninstaller left Open with for .hex"
  [ -n "$(find "$WINEPREFIX/drive_c" -iname 'Vantorelle.lnk' 2>/dev/null)" ] &&
    fail "the uninstaller left the Start menu entry or the desktop icon"
fi
[ "$failures" -eq 0 ] && echo "Wine end-to-end checks passed"
exit $((failures > 0))
