#!/usr/bin/env bash
# Programming in production through vantorelle-cli against several vantorelle-board-sim boards:
# the signature check before writing, --force, --erase, several boards at once (one failing),
# a logged production run, input formats by extension and exact output names.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

head -c 2048 /dev/urandom >"$work/image.bin"

# An AT89C51 in the socket while an AT89C2051 is chosen: refused, nothing written.
start_sim wrong --signature 1E51FF --log "$work/wrong.log" --memory "$work/wrong.flash"
wrong=$PTY
expect 1 "mismatching signature" -- "$cli" -p "$wrong" -d AT89C2051 program "$work/image.bin"
grep -q "the chip in the socket is AT89C51 (0x1E 0x51), not the chosen AT89C2051: nothing was written" \
  "$work/stderr" || fail "mismatch text: $(cat "$work/stderr")"
grep -q "Prog0000" "$work/wrong.log" && fail "a refused program reached the board"
expect 1 "mismatching erase" -- "$cli" -p "$wrong" -d AT89C2051 erase
grep -q "Erase" "$work/wrong.log" && fail "a refused erase reached the board"
[ -e "$work/wrong.flash" ] && fail "the refused chip was written"
# --force writes all the same.
expect 0 "--force" -- "$cli" -F -p "$wrong" -d AT89C2051 program "$work/image.bin"
grep -q "Prog0000" "$work/wrong.log" || fail "--force did not program"
# No chip: a signature of all 0xFF.
start_sim empty --signature FFFFFF
expect 1 "empty socket" -- "$cli" -p "$PTY" -d AT89C2051 erase
grep -q "no chip answers in the socket (signature 0xFF 0xFF): check that the chip sits" "$work/stderr" ||
  fail "empty socket text: $(cat "$work/stderr")"
# The AT89C1051U takes its own signature only.
start_sim u --signature 1E12FF
expect 0 "AT89C1051U signature" -- "$cli" -p "$PTY" -d AT89C1051U erase
expect 1 "AT89C1051 in an AT89C1051U run" -- "$cli" -p "$PTY" -d AT89C1051 erase

# --erase erases before programming; without it the chip is not erased.
start_sim erase --log "$work/erase.log"
expect 0 "program -e" -- "$cli" -e -p "$PTY" -d AT89C2051 program "$work/image.bin"
erase_at=$(grep -abo "Erase" "$work/erase.log" | head -n 1 | cut -d: -f1)
prog_at=$(grep -abo "Prog0000" "$work/erase.log" | head -n 1 | cut -d: -f1)
[ -n "$erase_at" ] && [ -n "$prog_at" ] && [ "$erase_at" -lt "$prog_at" ] || fail "erase before program"

# Two boards at once; then two of which one fails, which spoils nothing for the other.
start_sim a --memory "$work/a.flash"
a=$PTY
start_sim b --memory "$work/b.flash"
b=$PTY
expect 0 "two boards" -- "$cli" -e -p "$a" -p "$b" -d AT89C2051 program "$work/image.bin"
cmp -s -n 2048 "$work/a.flash" "$work/image.bin" || fail "board a not programmed"
cmp -s -n 2048 "$work/b.flash" "$work/image.bin" || fail "board b not programmed"
grep -q "^$a: Chip programmed and verified (2048 bytes)$" "$work/stderr" || fail "status lines carry the port"
grep -Eq "^$b +AT89C2051 +ok +[0-9.]+$" "$work/stderr" || fail "summary row: $(cat "$work/stderr")"
start_sim silent --fault silent
# Each read of the silent board costs a time-out: a shorter one, still far above a late wake-up.
expect 1 "two boards, one silent" -- "$cli" --timeout 300 -p "$a" -p "$PTY" -d AT89C2051 verify "$work/image.bin"
grep -q "^$a: Device Verify OK$" "$work/stderr" || fail "the good board's verify"
grep -Eq "^$PTY +AT89C2051 +failed" "$work/stderr" || fail "the silent board's summary row"
expect 0 "id on two boards" -- "$cli" -p "$a" -p "$b" -d AT89C2051 id
grep -q "^$b:  0x21	 AT89C2051$" "$work/stdout" || fail "id output per board: $(cat "$work/stdout")"
expect 2 "read takes one port" -- "$cli" -p "$a" -p "$b" -d AT89C2051 read "$work/x.bin"

# A production run of three chips on two boards, with its log.
rm -f "$work/run.csv"
printf '\n\nq\n' >"$work/answers"
expect 0 "production run" -- "$cli" --repeat --log "$work/run.csv" -p "$a" -p "$b" \
  -d AT89C2051 verify "$work/image.bin" <"$work/answers"
[ "$(grep -c "insert the next chip and press Enter (q to stop)" "$work/stderr")" -eq 3 ] ||
  fail "three prompts: $(cat "$work/stderr")"
grep -q "chips: 6 good, 0 failed" "$work/stderr" || fail "production counts"
head -n 1 "$work/run.csv" |
  grep -qx "time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,job,program,firmware,chain" ||
  fail "log header"
# Both boards' rows (no --station: one station, "") form one chain, which holds.
expect 0 "the log's chain" -- "$cli" report --verify "$work/run.csv"
grep -qx "$work/run.csv: every chain holds (6 rows, 1 station)" "$work/stdout" || fail "verify: $(cat "$work/stdout")"
# The owner of the file edits a result, then removes a row: the check names the row after it.
sed '3s/,ok,/,mismatch,/' "$work/run.csv" >"$work/edited.csv"
expect 1 "an edited log" -- "$cli" report --verify "$work/edited.csv"
grep -q 'edited.csv:4: the row before it of station "" (line 3) is not the row it names' "$work/stdout" ||
  fail "edited: $(cat "$work/stdout")"
sed '4d' "$work/run.csv" >"$work/cut.csv"
expect 1 "a log with a row removed" -- "$cli" report --verify "$work/cut.csv"
grep -q 'cut.csv:4: the row before it of station "" (line 3)' "$work/stdout" || fail "cut: $(cat "$work/stdout")"
printf 'time,port,device,signature,image checksum,result,seconds,serial\n' >"$work/plain.csv"
expect 1 "a log of the earlier form" -- "$cli" report --verify "$work/run.csv" "$work/plain.csv"
grep -qx "$work/plain.csv: no chain: an earlier version started this log" "$work/stdout" ||
  fail "plain: $(cat "$work/stdout")"
[ "$(grep -c ",AT89C2051,,0x[0-9A-F]*,ok," "$work/run.csv")" -eq 6 ] || fail "log rows: $(cat "$work/run.csv")"
# The log appends without a second header; the end of input ends the run.
expect 0 "run ended by end of input" -- "$cli" --repeat --log "$work/run.csv" -p "$a" \
  -d AT89C2051 id </dev/null
[ "$(grep -c '^time,' "$work/run.csv")" -eq 1 ] || fail "one header"
grep -q ",1E21FF,,ok," "$work/run.csv" || fail "the signature in the log"

# An empty socket in a run chip after chip: no number used, no row, not counted as failed.
start_sim empty --signature FFFFFF
empty=$PTY
rm -f "$work/empty.csv" "$work/empty.next"
printf '\nq\n' >"$work/answers"
expect 0 "an empty socket" -- "$cli" --json --repeat --log "$work/empty.csv" -p "$a" -p "$empty" \
  -d AT89C2051 -e --serial 0x7F0,4 --serial-start 500 --serial-file "$work/empty.next" \
  program "$work/image.bin" <"$work/answers"
grep -q "chips: 2 good, 0 failed, 2 empty sockets (no chip answered)" "$work/stderr" ||
  fail "empty sockets counted: $(cat "$work/stderr")"
grep -q "^$empty: vantorelle-cli: no chip answers in the socket (signature 0xFF 0xFF): .*; the socket counts as empty, not as failed$" \
  "$work/stderr" || fail "the empty socket said so: $(cat "$work/stderr")"
grep -Eq "^$empty +AT89C2051 +empty +[0-9.]+$" "$work/stderr" || fail "empty in the summary"
[ "$(grep -c ',ok,' "$work/empty.csv")" -eq 2 ] && [ "$(wc -l <"$work/empty.csv")" -eq 3 ] ||
  fail "rows for the good chips alone: $(cat "$work/empty.csv")"
[ "$(cat "$work/empty.next")" = 502 ] || fail "numbers used: $(cat "$work/empty.next")"
[ "$(grep -c '"result":"empty"' "$work/stdout")" -eq 2 ] || fail "JSON result: $(cat "$work/stdout")"
grep -q '"cause":"empty-socket"' "$work/stdout" || fail "JSON cause"
# Without --repeat, a chip was asked for: an empty socket fails the command.
expect 1 "an empty socket, one chip" -- "$cli" -p "$empty" -d AT89C2051 program "$work/image.bin"

# Files as compilers write them, and output under exactly the name given.
srec_cat "$work/image.bin" -binary -o "$work/fw.ihx" -intel
srec_cat "$work/image.bin" -binary -o "$work/fw.mot" -motorola
for f in fw.ihx fw.mot; do
  expect 0 "convert $f" -- "$cli" -d AT89C2051 convert "$work/$f" "$work/$f.out"
  cmp -s "$work/$f.out" "$work/image.bin" || fail "$f loads as records"
done
expect 0 "exact output name" -- "$cli" -d AT89C2051 convert "$work/image.bin" "$work/Out.Hex"
[ -e "$work/Out.Hex" ] && [ ! -e "$work/Out.Hex.HEX" ] || fail "exact output name"
head -n 1 "$work/Out.Hex" | grep -q "^:" || fail "format from the extension"
expect 0 "-f wins over the extension" -- "$cli" -d AT89C2051 -f srec convert "$work/image.bin" "$work/o.bin"
head -c 2 "$work/o.bin" | grep -q "^S" || fail "-f srec"
cp "$work/fw.ihx" "$work/fw.dat"
expect 0 "records loaded as binary" -- "$cli" -s -d AT89C2051 checksum "$work/fw.dat"
grep -q "looks like Intel HEX; use -i hex" "$work/stderr" || fail "binary warning: $(cat "$work/stderr")"
expect 0 "-i hex" -- "$cli" -d AT89C2051 -i hex convert "$work/fw.dat" "$work/fw.dat.bin"
cmp -s "$work/fw.dat.bin" "$work/image.bin" || fail "-i hex"

[ "$failures" -eq 0 ] && echo "production checks passed"
exit $((failures > 0))
