#!/usr/bin/env bash
# The command examples of the README, the man pages and CONTRIBUTING, as written: each row
# names its document, the boards it runs against, the exit status it must give and the
# commands. Every command must stand in its document word for word (man pages read without
# their troff escapes, lines joined), and then runs against emulated boards in a folder of its
# own, where /dev/ttyUSB0.. and ttyUSB0.. are the emulators' pseudo-terminals and the programs
# are on the path. So a document cannot drift from the program without this failing.
# usage: doc_examples.sh VANTORELLE-CLI BOARD-SIM
set -u
cli=$1
sim=$2
source "$(dirname "$0")/lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$real_cli")/../.." && pwd)

# The programs by their installed names; packihx (from sdcc) stands in as cat, since it only
# reformats Intel HEX.
mkdir -p "$work/bin" "$work/run"
ln -s "$cli" "$work/bin/vantorelle-cli"
ln -s "$sim" "$work/bin/vantorelle-board-sim"
printf '#!/bin/sh\nexec cat "$@"\n' >"$work/bin/packihx"
chmod +x "$work/bin/packihx"
export PATH=$work/bin:$PATH

# The images the examples name: 2,048 bytes as binary and as Intel HEX.
head -c 2048 /dev/urandom >"$work/run/firmware.bin"
"$cli" convert "$work/run/firmware.bin" "$work/run/firmware.hex" 2>/dev/null ||
  fail "fixture: convert"
cp "$work/run/firmware.hex" "$work/run/main.ihx"

# Boards: "2051" answer as an AT89C2051 (the README's order), "any" as whatever chip is chosen;
# "fresh" gets an emulator of its own, with an erased chip; "none" runs without a board; "-"
# only looks for the text (the window's examples, the build).
for i in 0 1; do
  start_sim "at2051-$i" --signature 1E21FF
  eval "P2051_$i=\$PTY"
done
for i in 0 1 2; do
  start_sim "any-$i"
  eval "PANY_$i=\$PTY"
done

# DOCUMENT | BOARDS | EXIT | COMMANDS (several separated by " ;; ")
examples=(
  "README.md|2051|0|build-run/src/app/vantorelle-cli -p /dev/pts/3 -d AT89C2051 read chip.hex"
  "README.md|none|0|vantorelle-cli convert firmware.bin firmware.hex"
  "README.md|none|0|vantorelle-cli devices"
  "README.md|2051|0|vantorelle-cli -p /dev/ttyUSB0 -d AT89C2051 read chip.hex"
  "README.md|2051|0|vantorelle-cli -p /dev/ttyUSB0 -d AT89C2051 -e program firmware.hex"
  "README.md|2051|0|vantorelle-cli -p /dev/ttyUSB0 -d AT89C2051 verify firmware.hex"
  "README.md|2051|1|vantorelle-cli -p /dev/ttyUSB0 -d AT89C2051 diff chip.hex"
  "README.md|2051|0|vantorelle-cli -p /dev/ttyUSB0 -d auto id"
  "README.md|none|0|vantorelle-cli convert firmware.hex firmware.s19"
  "README.md|2051|0|vantorelle-cli -q --json -p /dev/ttyUSB0 -d AT89C2051 -e program firmware.hex"
  "README.md|2051|0|vantorelle-cli -p /dev/ttyUSB0 -d AT89C2051 -l 2 lock"
  "README.md|2051|0|vantorelle-cli -d AT89C2051 -e -p ttyUSB0 -p ttyUSB1 --repeat --log run.csv program firmware.hex"
  "README.md|-|0|scripts/run"
  "doc/vantorelle-cli.1|any|0|vantorelle-cli -d AT89C2051 -p /dev/ttyUSB0 -e -l 2 program firmware.hex"
  "doc/vantorelle-cli.1|any|0|vantorelle-cli -d AT89C51 -p ttyUSB0 -p ttyUSB1 -p ttyUSB2 -e --repeat --log run.csv --serial 0xFFC,4 --serial-file next.txt program firmware.hex"
  "doc/vantorelle-cli.1|any|0|vantorelle-cli -d AT89C52 -f hex read - > backup.hex ;; packihx main.ihx | vantorelle-cli -d AT89C52 -e program -"
  "doc/vantorelle-cli.1|fresh|0|vantorelle-cli convert firmware.hex firmware.bin ;; vantorelle-cli -d AT89C2051 --trace wire.txt blank"
  "doc/vantorelle-board-sim.1|none|0|rm -f pty.txt ;; vantorelle-board-sim --memory flash.bin > pty.txt & ;; until [ -s pty.txt ]; do sleep 0.1; done ;; vantorelle-cli -p \"\$(head -n 1 pty.txt)\" -d AT89C2051 -e program firmware.hex ;; cmp -n 2048 firmware.bin flash.bin"
  "doc/vantorelle-board-sim.1|none|1|rm -f pty.txt ;; vantorelle-board-sim --fault refuse-byte=16 > pty.txt & ;; until [ -s pty.txt ]; do sleep 0.1; done ;; vantorelle-cli -p \"\$(head -n 1 pty.txt)\" -d AT89C2051 -e program firmware.hex"
  "doc/vantorelle.1|-|0|vantorelle firmware.hex"
  "doc/vantorelle.1|-|0|VANTORELLE_COM1=/dev/ttyUSB0 vantorelle"
  "doc/vantorelle.1|none|0|rm -f pty.txt ;; vantorelle-board-sim > pty.txt & ;; until [ -s pty.txt ]; do sleep 0.1; done ;; VANTORELLE_COM1=\$(head -n 1 pty.txt) vantorelle-cli -d AT89C2051 id"
  "CONTRIBUTING.md|-|0|cmake --build build --target vantorelle-cli"
  "CONTRIBUTING.md|none|0|tests/e2e/cli_e2e.sh build/src/app/vantorelle-cli build/src/app/vantorelle-board-sim"
)

# A document as one line of words: troff escapes and requests gone, lines joined.
plain() {
  sed -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e '/^\.\(br\|RS\|RE\|PP\)$/d' "$root/$1" | tr '\n' ' ' |
    tr -s ' '
}

for row in "${examples[@]}"; do
  IFS='|' read -r doc boards status commands <<<"$row"
  text=$(plain "$doc")
  IFS=$'\n' read -r -d '' -a parts < <(sed 's/ ;; /\n/g' <<<"$commands" && printf '\0')
  for part in "${parts[@]}"; do
    # The window's example runs the command line instead of the window; the rest as written.
    shown=${part/vantorelle-cli -d AT89C2051 id/vantorelle}
    grep -qF -- "$shown" <<<"$text" || fail "$doc no longer shows: $shown"
  done
  [ "$boards" = - ] && continue
  case $boards in
    2051) p0=$P2051_0 p1=$P2051_1 p2=$P2051_1 ;;
    any) p0=$PANY_0 p1=$PANY_1 p2=$PANY_2 ;;
    fresh)
      start_sim "fresh-$RANDOM"
      p0=$PTY p1=$PTY p2=$PTY
      ;;
    none) p0=/dev/null p1=/dev/null p2=/dev/null ;;
  esac
  script=$(sed -e 's/ ;; /\n/g' -e 's#/dev/pts/3#/dev/ttyUSB0#g' \
    -e "s#/dev/ttyUSB0#$p0#g; s#/dev/ttyUSB1#$p1#g; s#/dev/ttyUSB2#$p2#g" \
    -e "s#\\bttyUSB0\\b#$p0#g; s#\\bttyUSB1\\b#$p1#g; s#\\bttyUSB2\\b#$p2#g" \
    -e "s#build-run/src/app/##g" <<<"$commands")
  (
    cd "$work/run" || exit 99
    [ "$doc" = CONTRIBUTING.md ] && cd "$root" && script=${script//build\//$(realpath --relative-to="$root" "$build")/}
    export VANTORELLE_COM1=$p0
    # Every command must succeed but the last, whose status is the row's; a background
    # emulator of the example ends with it.
    bash -c "trap 's=\$?; kill \$(jobs -p) 2>/dev/null || true; exit \$s' EXIT; set -e; $script" \
      </dev/null >"$work/out" 2>&1
  )
  got=$?
  [ "$got" = "$status" ] || fail "$doc: exit $got, expected $status: $commands: $(tail -n 5 "$work/out")"
done

[ "$failures" -eq 0 ] && echo "every example of the documents runs as written"
exit $((failures > 0))
