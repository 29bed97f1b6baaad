#!/usr/bin/env bash
# The Windows command line under Wine against vantorelle-board-sim: COM1 is pointed at the
# emulator's pseudo-terminal, and the Win32 serial calls do the rest. Skipped (exit 77, shown
# by ctest) only when Wine cannot start at all.
# Then its installer: installed silently, the installed program run, uninstalled; and its zip.
# usage: wine_e2e.sh WINDOWS-CLI LINUX-CLI SIMULATOR INSTALLER ZIP
set -u
exe=$1
cli=$2
sim=$3
installer=$4
zip=$5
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

start_com1() {  # start_com1 NAME [sim options]: an emulator, with COM1 pointed at it
  start_sim "$@"
  # Wine's mount manager keeps the COM links after its Ports key; the link alone is redone.
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$PTY" /f >/dev/null 2>&1
  "$wineserver" -k 2>/dev/null
  "$wineserver" -w 2>/dev/null
  # A server that stays: one that ends by itself a few seconds after its last client can do so
  # just as the next client connects ("recvmsg: Connection reset by peer").
  "$wineserver" -p 2>/dev/null
  ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com1"
}

win() { "$wine" "$exe" --timeout "$generous_timeout" "$@"; }

head -c 65536 /dev/urandom >"$work/flash.bin"
cp "$work/flash.bin" "$work/flash.orig"
start_com1 good --memory "$work/flash.bin" --log "$work/win-wire.log"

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
tr -d '\r' <"$work/stderr" | grep -q "no answer from the board on COM1: check its power and the cable" ||
  fail "silent board hint: $(cat "$work/stderr")"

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
  expect 0 "silent install" -- "$wine" "$installer" /S
  [ -f "$installed/bin/vantorelle-cli.exe" ] || fail "nothing installed under C:\Program Files\Vantorelle\bin"
  x86_64-w64-mingw32-objdump -h "$installed/bin/vantorelle-cli.exe" | grep -q '\.debug' &&
    fail "the installed program carries debug sections"
  "$wine" reg query "$uninstall_key" /v UninstallString >"$work/uninstall.txt" 2>&1 ||
    fail "no uninstaller registered"
  start_com1 installed --memory "$work/installed.bin"
  expect 0 "the installed program" -- "$wine" 'C:\Program Files\Vantorelle\bin\vantorelle-cli.exe' \
    --timeout "$generous_timeout" -p COM1 -d AT89C2051 -e program "$work/image.bin"
  cmp -s -n 2048 "$work/installed.bin" "$work/image.bin" || fail "the installed program: flash"
  # The zip holds the same files: the one program, byte for byte.
  python3 - "$zip" "$installed/bin/vantorelle-cli.exe" <<'PY' || fail "the zip does not hold the installed files"
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
files = [n for n in archive.namelist() if not n.endswith("/")]
assert len(files) == 1 and files[0].endswith("/bin/vantorelle-cli.exe"), files
assert archive.read(files[0]) == open(sys.argv[2], "rb").read()
PY
  # The uninstaller hands over to a copy of itself and ends at once: its work is awaited (two
  # minutes at most; it takes about a second).
  expect 0 "silent uninstall" -- "$wine" 'C:\Program Files\Vantorelle\Uninstall.exe' /S
  for _ in $(seq 600); do
    [ -e "$installed" ] || break
    sleep 0.2
  done
  [ -e "$installed" ] && fail "the uninstaller left $(find "$installed" | head -n 3)"
  "$wine" reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registration"
fi
[ "$failures" -eq 0 ] && echo "Wine end-to-end checks passed"
exit $((failures > 0))
