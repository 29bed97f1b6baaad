#!/usr/bin/env bash
# Production, second round, through vantorelle-cli against the board emulator: serial numbers
# over two boards and several chips (one board failing once), across runs and after a killed
# run, every number format, a dry run, -d auto by the signature, and diff.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

head -c 2048 /dev/urandom >"$work/image.bin"
serials=$work/serial.txt

# --- Two boards, three chips each; board b fails in the second round (its line points at a
# silent board then). The good chips carry consecutive, distinct numbers. ---
start_sim a --memory "$work/a.flash"
a=$PTY
start_sim b --memory "$work/b.flash"
b_good=$PTY
start_sim silent --fault silent
b_silent=$PTY
ln -sfn "$b_good" "$work/board-b"
mkfifo "$work/answers"
"$cli" -e --timeout 300 --repeat --serial 0x7F0,4 --serial-file "$serials" --serial-start 1 \
  --log "$work/run.csv" -p "$a" -p "$work/board-b" -d AT89C2051 program "$work/image.bin" \
  <"$work/answers" >"$work/run.out" 2>"$work/run.err" &
run=$!
exec 3>"$work/answers"
rows() {
  local n=0
  [ -f "$work/run.csv" ] && n=$(grep -c ',AT89C2051,' "$work/run.csv")
  echo "${n:-0}"
}
wait_rows() { for _ in $(seq 600); do [ "$(rows)" -ge "$1" ] && return 0; sleep 0.05; done; fail "rows: $(rows) of $1"; }
wait_rows 2
ln -sfn "$b_silent" "$work/board-b"
printf '\n' >&3
wait_rows 4
ln -sfn "$b_good" "$work/board-b"
printf '\n' >&3
wait_rows 6
printf 'q\n' >&3
exec 3>&-
wait "$run"
rc=$?
[ "$rc" -eq 1 ] || fail "a run with one failed chip: exit $rc; $(tail -n 5 "$work/run.err")"
good=$(awk -F, 'NR > 1 && $6 == "ok" { print $8 }' "$work/run.csv" | sort -n | tr '\n' ' ')
[ "$good" = "1 2 3 4 5 " ] || fail "good chips' numbers: $good; $(cat "$work/run.csv")"
failed=$(awk -F, 'NR > 1 && $6 != "ok" { print $8 }' "$work/run.csv" | tr -d '\n')
[ -z "$failed" ] || fail "a failed chip kept its number: $failed"
[ "$(cat "$serials")" = 6 ] || fail "serial file after the run: $(cat "$serials")"
grep -q "^$a: serial number [0-9]" "$work/run.err" || fail "status line with the number"
# The last chip of each board holds its number at 0x7F0, least significant byte first; the
# log's checksum is that of the image with the number.
for board in a b; do
  n=$(awk -F, -v port="$([ $board = a ] && echo "$a" || echo "$work/board-b")" \
    'NR > 1 && $2 == port && $6 == "ok" { last = $8 } END { print last }' "$work/run.csv")
  got=$(od -An -tu4 -j $((0x7F0)) -N4 "$work/$board.flash" | tr -d ' ')
  [ "$got" = "$n" ] || fail "board $board holds $got at 0x7F0, its log says $n"
done
cp "$work/image.bin" "$work/with-serial.bin"
printf '\x05\x00\x00\x00' | dd of="$work/with-serial.bin" bs=1 seek=$((0x7F0)) conv=notrunc 2>/dev/null
sum=$("$cli" -d AT89C2051 checksum "$work/with-serial.bin")
grep -q ",$sum,ok,[0-9.]*,5,none," "$work/run.csv" || fail "checksum of the image with the number: $sum; $(cat "$work/run.csv")"

# --- A second run continues from the file; a killed run leaves a gap, never a duplicate. ---
expect 0 "the next run" -- "$cli" -e --serial 0x7F0,4 --serial-file "$serials" -p "$a" \
  -d AT89C2051 program "$work/image.bin"
grep -q "serial number 6$" "$work/stderr" || fail "the next run's number: $(cat "$work/stderr")"
start_sim slow --line-timing --log "$work/slow.wire"
"$cli" -e --serial 0x7F0,4 --serial-file "$serials" -p "$PTY" -d AT89C2051 program \
  "$work/image.bin" >/dev/null 2>&1 &
killed=$!
for _ in $(seq 400); do grep -qa "Prog0000" "$work/slow.wire" 2>/dev/null && break; sleep 0.05; done
kill -KILL "$killed"
wait "$killed" 2>/dev/null
expect 0 "after a killed run" -- "$cli" -e --serial 0x7F0,4 --serial-file "$serials" -p "$a" \
  -d AT89C2051 program "$work/image.bin"
grep -q "serial number 8$" "$work/stderr" || fail "after a killed run (7 was in flight): $(cat "$work/stderr")"

# --- Every format, at the end of the chip. ---
for row in "le 4 d2040000" "be 4 000004d2" "ascii 6 303031323334" "bcd 3 001234"; do
  read -r format size bytes <<<"$row"
  expect 0 "serial format $format" -- "$cli" -e --serial "0x7F8,$size,$format" --serial-start 1234 \
    -p "$a" -d AT89C2051 program "$work/image.bin"
  got=$(od -An -tx1 -j $((0x7F8)) -N "$size" "$work/a.flash" | tr -d ' \n')
  [ "$got" = "$bytes" ] || fail "serial format $format: $got, expected $bytes"
done
expect 2 "a field outside the chip" -- "$cli" --serial 0x7FE,4 -p "$a" -d AT89C2051 program "$work/image.bin"
expect 2 "a number too large for its field" -- "$cli" --serial 0x10,1 --serial-start 256 -p "$a" \
  -d AT89C2051 program "$work/image.bin"
expect 2 "--serial with another command" -- "$cli" --serial 0x10,1 -p "$a" -d AT89C2051 verify "$work/image.bin"

# --- A dry run: reads only, a plan, exit 0. ---
start_sim dry --log "$work/dry.wire" --memory "$work/dry.flash"
expect 0 "dry run" -- "$cli" -n -e -l 2 --serial 0x7F0,4 --serial-file "$serials" -p "$PTY" \
  -d AT89C2051 program "$work/image.bin"
grep -q "AT89C2051 (0x1E 0x21): would erase, program 2048 bytes, 0x000000-0x0007FF (image 2048 bytes, checksum 0x[0-9A-F]*), verify, write lock mode 2, serial number 9 at 0x7F0" \
  "$work/stdout" || fail "dry-run plan: $(cat "$work/stdout")"
grep -qaE "Erase|Prog0000|Lock[0-9]" "$work/dry.wire" && fail "a dry run sent what writes"
grep -qa "Rsig" "$work/dry.wire" || fail "a dry run reads the signature"
[ -e "$work/dry.flash" ] && fail "a dry run changed the flash"
[ "$(cat "$serials")" = 9 ] || fail "a dry run handed out a number"
# A dry run changes nothing on disk: a serial file it names is not created, so a later
# --serial-start still counts.
expect 0 "dry run with a new serial file" -- "$cli" -n --serial 0x7F0,4 --serial-file "$work/new.txt" \
  --serial-start 500 -p "$PTY" -d AT89C2051 program "$work/image.bin"
grep -q "serial number 500 at" "$work/stdout" || fail "dry run's number: $(cat "$work/stdout")"
[ -e "$work/new.txt" ] || [ -e "$work/new.txt.lock" ] && fail "a dry run created the serial file"
# A serial file named through a link is locked as the file itself: two runs naming it by either
# name take one lock.
dry=$PTY
start_sim serial-more
ln -s "$serials" "$work/serial-link.txt"
rm -f "$serials.lock" "$work/serial-link.txt.lock"
expect 0 "serial file through a link" -- "$cli" --serial 0x7F0,4 --serial-file "$work/serial-link.txt" \
  -p "$PTY" -d AT89C2051 program "$work/image.bin"
[ -e "$serials.lock" ] && [ ! -e "$work/serial-link.txt.lock" ] || fail "the lock taken on the link's name"
[ -L "$work/serial-link.txt" ] && [ "$(cat "$serials")" = 10 ] || fail "serial file through a link: $(cat "$serials")"
# The last number is handed out no more: the file never wraps to 0.
echo 18446744073709551614 >"$work/last.txt"
expect 1 "serial numbers used up" -- "$cli" --serial 0x7F0,8 --serial-step 2 --serial-file \
  "$work/last.txt" -p "$PTY" -d AT89C2051 program "$work/image.bin"
grep -q "used up" "$work/stderr" || fail "used up: $(cat "$work/stderr")"
[ "$(cat "$work/last.txt")" = 18446744073709551614 ] || fail "the serial file wrapped: $(cat "$work/last.txt")"
# A number whose bytes would all be 0xFF reads as a field never written: refused, as the first
# number and as the file's next one, before any board is touched.
while read -r field number; do
  echo "$number" >"$work/erased.txt"
  expect 2 "$number in $field, all 0xFF" -- "$cli" --serial "$field" --serial-file "$work/erased.txt" \
    -p "$PTY" -d AT89C2051 program "$work/image.bin"
  grep -q "all 0xFF" "$work/stderr" || fail "$number in $field: $(cat "$work/stderr")"
  [ "$(cat "$work/erased.txt")" = "$number" ] || fail "$number in $field: the file changed"
  rm -f "$work/erased.txt"
  expect 2 "--serial-start $number in $field" -- "$cli" --serial "$field" --serial-start "$number" \
    -p "$PTY" -d AT89C2051 program "$work/image.bin"
done <<'EOF2'
0x7F0,1 255
0x7F0,2,be 65535
0x7F0,4 4294967295
0x7F0,8 18446744073709551615
EOF2
# A serial file that is no regular file, or that cannot be read, is refused before anything
# else: no board touched, the file as it was. Only a file that does not exist starts the series.
mkdir "$work/serial-folder"
mkfifo "$work/serial-fifo"
echo 5000 >"$work/serial-unreadable"
chmod 000 "$work/serial-unreadable"
for row in "serial-folder:not a regular file" "serial-fifo:not a regular file" \
  "serial-unreadable:cannot be read"; do
  name=${row%%:*}
  why=${row#*:}
  # As root every file is readable: the unreadable case then has nothing to show.
  [ "$name" = serial-unreadable ] && [ "$(id -u)" -eq 0 ] && continue
  timeout 20 "$cli" --serial 0x7F0,4 --serial-file "$work/$name" --serial-start 1 \
    -p "$PTY" -d AT89C2051 program "$work/image.bin" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  [ "$rc" -eq 2 ] || fail "$name: exit $rc, expected 2; $(cat "$work/stderr")"
  grep -q "$why" "$work/stderr" || fail "$name: $(cat "$work/stderr")"
done
[ -d "$work/serial-folder" ] && [ -p "$work/serial-fifo" ] || fail "a refused serial file was replaced"
# A field at the top of the address range is named with its real end, not one wrapped at 32 bits.
expect 2 "a field past the chip" -- "$cli" --serial 0xFFFFFFFF,8 -p "$PTY" -d AT89C2051 program "$work/image.bin"
grep -q "0xFFFFFFFF..0x100000006" "$work/stderr" || fail "field past the chip: $(cat "$work/stderr")"
expect 2 "a number too large for its field" -- "$cli" --serial 0x10,1 --serial-start 300 -p "$PTY" \
  -d AT89C2051 program "$work/image.bin"
grep -q "does not fit in 1 byte$" "$work/stderr" || fail "too large: $(cat "$work/stderr")"
chmod 600 "$work/serial-unreadable"
[ "$(cat "$work/serial-unreadable")" = 5000 ] || fail "an unreadable serial file was overwritten"

# A wait for the serial file's lock, held by another program, ends at Ctrl+C.
flock "$serials.lock" sleep 60 &
holder=$!
for _ in $(seq 400); do flock -n "$serials.lock" true || break; sleep 0.05; done
"$cli" --serial 0x7F0,4 --serial-file "$serials" -p "$PTY" -d AT89C2051 program "$work/image.bin" \
  >"$work/stdout" 2>"$work/stderr" &
waiting=$!
# The run says that it waits, and only then is it stopped: the stop must end that wait.
for _ in $(seq 400); do grep -q "waiting for $serials.lock" "$work/stderr" && break; sleep 0.05; done
grep -q "vantorelle-cli: waiting for $serials.lock: another program holds it" "$work/stderr" ||
  fail "no note of the wait for the lock: $(cat "$work/stderr")"
stop_and_wait "$waiting" INT "Ctrl+C while waiting for the serial file's lock"
[ "$rc" -ne 0 ] || fail "a run stopped while waiting for the lock exited 0"
grep -q "stopped while waiting for another program to let go of it" "$work/stderr" ||
  fail "the stop did not end the wait for the lock: $(cat "$work/stderr")"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
PTY=$dry
for command in erase "lock"; do
  lock=()
  [ "$command" = lock ] && lock=(-l 1)
  expect 0 "dry run $command" -- "$cli" -n "${lock[@]}" -p "$PTY" -d AT89C2051 "$command"
  grep -q "would" "$work/stdout" || fail "dry run $command plan"
done
grep -qaE "Erase|Prog0000|Lock[0-9]" "$work/dry.wire" && fail "a dry erase or lock sent what writes"

# --- -d auto: each catalogue row by its signature; unknown and disabled ones refused. ---
for row in "1E51 AT89C51" "1E52 AT89C52" "1E72 AT89S8252" "1E53 AT89S53" "1E11 AT89C1051" \
  "1E12 AT89C1051U" "1E21 AT89C2051" "1E41 AT89C4051"; do
  read -r code name <<<"$row"
  start_sim "auto-$code" --signature "${code}FF"
  expect 0 "-d auto finds $name" -- "$cli" -p "$PTY" -d auto id
  grep -qx "found $name (0x${code:0:2} 0x${code:2:2})" "$work/stderr" || fail "-d auto $name: $(cat "$work/stderr")"
done
start_sim auto-unknown --signature 1E99FF
expect 1 "-d auto, unknown chip" -- "$cli" -p "$PTY" -d auto erase
grep -q "answers 0x1E 0x99" "$work/stderr" || fail "unknown chip: $(cat "$work/stderr")"
start_sim auto-disabled --signature 1E55FF --log "$work/disabled.wire"
expect 1 "-d auto, a disabled chip" -- "$cli" -p "$PTY" -d auto erase
grep -q "found AT89C55WD (0x1E 0x55), which the device menu does not offer" "$work/stderr" ||
  fail "disabled chip: $(cat "$work/stderr")"
grep -qa "Erase" "$work/disabled.wire" && fail "a refused chip was erased"
expect 2 "-d auto for a file command" -- "$cli" -d auto checksum "$work/image.bin"

# --- diff: the exact ranges. ---
start_sim diff --memory "$work/diff.flash"
expect 0 "program for diff" -- "$cli" -p "$PTY" -d AT89C2051 program "$work/image.bin"
expect 0 "diff, equal" -- "$cli" -p "$PTY" -d AT89C2051 diff "$work/image.bin"
grep -qx "0 bytes differ" "$work/stdout" || fail "diff equal: $(cat "$work/stdout")"
cp "$work/image.bin" "$work/changed.bin"
for at in 16 17 18 19 256 2047; do
  old=$(od -An -tu1 -j "$at" -N1 "$work/image.bin" | tr -d ' ')
  printf "\\x$(printf '%02x' $((old ^ 0xFF)))" | dd of="$work/changed.bin" bs=1 seek="$at" conv=notrunc 2>/dev/null
done
expect 1 "diff, changed" -- "$cli" -p "$PTY" -d AT89C2051 diff "$work/changed.bin"
ranges=$(grep -o '^0x[0-9A-F]*-0x[0-9A-F]*' "$work/stdout" | tr '\n' ' ')
[ "$ranges" = "0x000010-0x000013 0x000100-0x000100 0x0007FF-0x0007FF " ] || fail "diff ranges: $(cat "$work/stdout")"
grep -qx "6 bytes differ" "$work/stdout" || fail "diff count: $(cat "$work/stdout")"
expect 1 "diff --max 1" -- "$cli" --max 1 -p "$PTY" -d AT89C2051 diff "$work/changed.bin"
[ "$(grep -c '^0x' "$work/stdout")" -eq 1 ] && grep -qx "6 bytes differ" "$work/stdout" &&
  grep -qx "... 2 more ranges" "$work/stdout" || fail "diff --max: $(cat "$work/stdout")"

[ "$failures" -eq 0 ] && echo "serial, dry-run, auto and diff checks passed"
exit $((failures > 0))
