#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it and runs the unpacked command line.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) ||
  fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/vantorelle_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no vantorelle_<version>_amd64.deb"
dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || fail "dependencies: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/vantorelle usr/bin/vantorelle-cli usr/bin/vantorelle-board-sim \
  usr/share/man/man1/vantorelle-cli.1 usr/share/applications/vantorelle.desktop \
  usr/share/icons/hicolor/scalable/apps/vantorelle.svg \
  usr/share/bash-completion/completions/vantorelle-cli; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
"$work/root/usr/bin/vantorelle-cli" --version | grep -qx "vantorelle-cli [0-9.]*" || fail "--version"
"$work/root/usr/bin/vantorelle-cli" devices | grep -q "^AT89C2051 " || fail "devices"
# The completion offers the commands and the device names.
out=$(PATH="$work/root/usr/bin:$PATH" bash -c '
  source "'"$work"'/root/usr/share/bash-completion/completions/vantorelle-cli"
  COMP_WORDS=(vantorelle-cli -d AT89C20); COMP_CWORD=2; _vantorelle_cli; echo "${COMPREPLY[*]}"
  COMP_WORDS=(vantorelle-cli pro); COMP_CWORD=1; _vantorelle_cli; echo "${COMPREPLY[*]}"')
[ "$out" = $'AT89C2051\nprogram' ] || fail "completion: $out"
echo "package checks passed"
