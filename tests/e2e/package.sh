#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it and runs the unpacked command line.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
cli_deb=$(ls "$work"/vantorelle-cli_*_amd64.deb 2>/dev/null | head -n 1)
deb=$(ls "$work"/vantorelle_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$cli_deb" ] || fail "no vantorelle-cli_<version>_amd64.deb: $(ls "$work")"
[ -n "$deb" ] || fail "no vantorelle_<version>_amd64.deb: $(ls "$work")"
# The command line's package needs no Qt; the window's needs it and the command line's.
dpkg-deb -f "$cli_deb" Depends | grep -qi "qt" && fail "vantorelle-cli depends on Qt: $(dpkg-deb -f "$cli_deb" Depends)"
# libpq and libsodium are opened when first needed: the package names them itself.
for lib in libpq5 libsodium23 libc6; do
  dpkg-deb -f "$cli_deb" Depends | grep -q "$lib" || fail "vantorelle-cli lacks $lib: $(dpkg-deb -f "$cli_deb" Depends)"
done
dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || fail "dependencies: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q "vantorelle-cli (= $(dpkg-deb -f "$cli_deb" Version))" ||
  fail "vantorelle does not depend on its vantorelle-cli: $(dpkg-deb -f "$deb" Depends)"
for package in "$cli_deb" "$deb"; do
  # Debian's own checker, pedantic tags included: not one error, warning or other remark.
  lintian --pedantic --display-info "$package" >"$work/lintian.out" 2>"$work/lintian.err" ||
    fail "lintian: $(cat "$work/lintian.out" "$work/lintian.err")"
  grep -E '^[EWIPX]: ' "$work/lintian.out" && fail "lintian reports the tags above"
  dpkg-deb -f "$package" Description | awk 'length > 80 { exit 1 }' || fail "a description line is too long"
  dpkg-deb -x "$package" "$work/root"
done
dpkg-deb -c "$cli_deb" | grep -q "usr/bin/vantorelle$" && fail "vantorelle-cli holds the window"
for f in usr/bin/vantorelle usr/bin/vantorelle-cli usr/bin/vantorelle-board-sim \
  usr/share/man/man1/vantorelle.1.gz usr/share/man/man1/vantorelle-cli.1.gz \
  usr/share/man/man1/vantorelle-board-sim.1.gz usr/share/applications/vantorelle.desktop \
  usr/share/icons/hicolor/scalable/apps/vantorelle.svg usr/share/mime/packages/vantorelle.xml \
  usr/share/metainfo/io.vantorelle.vantorelle.metainfo.xml \
  usr/share/bash-completion/completions/vantorelle-cli usr/share/doc/vantorelle/copyright \
  usr/share/doc/vantorelle/changelog.gz usr/share/doc/vantorelle-cli/copyright \
  usr/share/doc/vantorelle-cli/changelog.gz usr/share/doc/vantorelle-cli/command-line.md \
  usr/share/doc/vantorelle-cli/production.md usr/share/doc/vantorelle-cli/troubleshooting.md \
  usr/share/doc/vantorelle-cli/sql/001-line.sql usr/share/doc/vantorelle-cli/sql/002-stations.sql; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
# The desktop metadata validates, and the image types are told by their content: a .hex file
# of another kind is not claimed, an Intel HEX or S-record file without a known name is.
appstreamcli validate --no-net --pedantic \
  "$work/root/usr/share/metainfo/io.vantorelle.vantorelle.metainfo.xml" >"$work/appstream.out" 2>&1 ||
  fail "appstream: $(cat "$work/appstream.out")"
mkdir -p "$work/mime/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$work/root/usr/share/mime/packages/vantorelle.xml" \
  "$work/mime/mime/packages/"
update-mime-database "$work/mime/mime" >/dev/null 2>&1 || fail "update-mime-database"
content_type() {
  XDG_DATA_DIRS="$work/mime" XDG_DATA_HOME="$work/nonexistent" gio info -a standard::content-type "$1" |
    awk '/content-type/ { print $2 }'
}
printf ':0100000042BD\n:00000001FF\n' >"$work/image.dat"
printf 'S1040000424F\nS9030000FC\n' >"$work/image.bin"
printf 'hello\n' >"$work/notes.hex"
cp "$work/image.dat" "$work/image.hex"
[ "$(content_type "$work/image.dat")" = text/x-ihex ] || fail "Intel HEX by content: $(content_type "$work/image.dat")"
[ "$(content_type "$work/image.hex")" = text/x-ihex ] || fail "Intel HEX .hex: $(content_type "$work/image.hex")"
[ "$(content_type "$work/image.bin")" = text/x-srecord ] || fail "S-records by content: $(content_type "$work/image.bin")"
[ "$(content_type "$work/notes.hex")" != text/x-ihex ] || fail "a text file named .hex is taken for Intel HEX"
for program in vantorelle vantorelle-cli vantorelle-board-sim; do
  kind=$(file -b "$work/root/usr/bin/$program")
  [[ $kind == *"dynamically linked"* && $kind == *", stripped"* ]] ||
    fail "$program is not a stripped, dynamically linked program: $kind"
  # Every page has the sections a user looks for, and man renders it without a complaint.
  page="$work/root/usr/share/man/man1/$program.1.gz"
  zcat "$page" | head -n 1 | grep -q "\"Vantorelle $(dpkg-deb -f "$deb" Version)\"" ||
    fail "$program.1 names another version: $(zcat "$page" | head -n 1)"
  for section in NAME SYNOPSIS DESCRIPTION FILES EXAMPLES "SEE ALSO"; do
    zcat "$page" | grep -qx "\.SH \"\?$section\"\?" || fail "$program.1: no $section section"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
done
# The window's class is the desktop file's StartupWMClass.
grep -qx "StartupWMClass=vantorelle" "$work/root/usr/share/applications/vantorelle.desktop" ||
  fail "desktop file: StartupWMClass"
"$work/root/usr/bin/vantorelle-cli" --version | grep -qx "vantorelle-cli [0-9.]*" || fail "--version"
"$work/root/usr/bin/vantorelle-cli" devices | grep -q "^AT89C2051 " || fail "devices"
# The completion offers the commands, the device names in any case, and serial ports only.
complete_words() {
  PATH="$work/root/usr/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _vantorelle_cli; printf "%s\n" "${COMPREPLY[@]}"' \
    - "$work/root/usr/share/bash-completion/completions/vantorelle-cli" vantorelle-cli "$@"
}
[ "$(complete_words -d AT89C20)" = AT89C2051 ] || fail "completion of -d AT89C20"
[ "$(complete_words -d at89c20)" = AT89C2051 ] || fail "completion of -d at89c20: $(complete_words -d at89c20)"
[ "$(complete_words pro)" = program ] || fail "completion of a command"
ports=$(complete_words -p "")
grep -qx COM1 <<<"$ports" || fail "completion of -p: no COM1"
grep -vxE 'COM[1-4]|/dev/ttyS[0-9]+|/dev/ttyUSB[0-9]+|/dev/ttyACM[0-9]+|/dev/serial/by-id/.*' <<<"$ports" &&
  fail "completion of -p offers what is no serial port"
for f in /dev/ttyS0 /dev/ttyUSB0 /dev/ttyACM0; do
  [ -e "$f" ] && ! grep -qx "$f" <<<"$ports" && fail "completion of -p: no $f"
done
echo "package checks passed"
