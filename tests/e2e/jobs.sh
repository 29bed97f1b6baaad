#!/usr/bin/env bash
# Job files through vantorelle-cli against the board emulator: an engineer writes, signs and
# checks a job; a station that trusts the engineer's key runs it as it stands and refuses it
# when anything was changed, with nothing sent to the board and nothing logged.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

mkdir "$work/line"
cd "$work/line" || exit 1
head -c 1500 /dev/urandom >fw.bin

# --- The engineer: a key pair, a job, its signature. ---
expect 0 "keygen" -- "$cli" job keygen engineer
[ "$(stat -c %a engineer.key)" = 600 ] || fail "the secret key is readable by others"
[ "$(tr -d '\n' <engineer.pub)" = "$(tr -d '\n' <"$work/stdout")" ] || fail "keygen prints the public key"
expect 2 "keygen again" -- "$cli" job keygen engineer
expect 0 "job new" -- "$cli" -d AT89C2051 -e -l 2 --serial 0x7F0,4 --serial-start 1000 \
  --serial-step 3 --series A-2026 --log line.csv job new fw.bin line.json
grep -q '"sha256": "'"$(sha256sum fw.bin | cut -c1-64)"'"' line.json || fail "the job's image hash"
expect 2 "job new over a job" -- "$cli" -d AT89C2051 job new fw.bin line.json
expect 2 "job new with a field past the chip" -- "$cli" -d AT89C2051 --serial 0x7FE,4 job new fw.bin
grep -q "serial.address: the serial number's field" "$work/stderr" || fail "job new field: $(cat "$work/stderr")"
expect 2 "sign without a key" -- "$cli" job sign line.json
expect 0 "sign" -- "$cli" --key engineer.key job sign line.json
expect 0 "show" -- "$cli" --trust engineer.pub job show line.json
grep -qx "signature: signed by the trusted key" "$work/stdout" || fail "show: $(cat "$work/stdout")"
hash=$(sed -n 's/^hash: //p' "$work/stdout")
[ ${#hash} -eq 64 ] || fail "show prints the job's hash"
cp line.json signed.json

# --- The station: runs it as it stands. ---
start_sim board --memory "$work/flash.bin"
board=$PTY
expect 0 "run" -- "$cli" --trust engineer.pub -p "$PTY" --station S1 --operator ann --lot L7 \
  run line.json
expect 0 "run again, JSON" -- "$cli" --trust engineer.pub -p "$PTY" --station S1 --json run line.json
grep -q '"job":"'"$hash"'"' "$work/stdout" || fail "JSON has the job's hash: $(cat "$work/stdout")"
grep -q '"serial":1003' "$work/stdout" || fail "the step: $(cat "$work/stdout")"
[ "$(grep -c ",none,S1,.*,$hash," line.csv)" -eq 2 ] || fail "log rows: $(cat line.csv)"
grep -q ",1000,none,S1,ann,L7,$hash," line.csv || fail "station, operator, lot: $(cat line.csv)"
[ "$(cat A-2026.next)" = 1006 ] || fail "the series' next number beside the job: $(cat A-2026.next)"
cmp -n 1500 fw.bin "$work/flash.bin" >/dev/null 2>&1 || fail "the image is not in the chip"
[ "$(xxd -s 0x7F0 -l 4 -p "$work/flash.bin")" = eb030000 ] || fail "the serial number 1003 is not in the chip"

# --- Refused: nothing reaches the board or the log. ---
start_sim untouched --log "$work/untouched.wire"
rows=$(wc -l <line.csv)
refused() {  # refused WHAT MESSAGE-PART -- arguments...
  local what=$1 part=$2
  shift 3
  expect 2 "$what" -- "$cli" -p "$PTY" "$@"
  grep -q -- "$part" "$work/stderr" || fail "$what: $(cat "$work/stderr")"
  cp signed.json line.json
  cp fw.orig fw.bin 2>/dev/null
}
cp fw.bin fw.orig
sed 's/"notes": ""/"notes": "x"/' signed.json >line.json
refused "a changed byte in the job" "changed after it was signed" -- --trust engineer.pub run line.json
printf 'x' >>fw.bin
refused "a changed image" "is not the one the job was made for" -- --trust engineer.pub run line.json
"$cli" job keygen other >/dev/null 2>&1
refused "another key" "signed by another key" -- --trust other.pub run line.json
"$cli" -d AT89C2051 job new fw.bin unsigned.json 2>/dev/null
refused "no signature" "unsigned.json is refused: it is not signed" -- --trust engineer.pub run unsigned.json
refused "an option the job fixes" "-l is fixed by the job" -- -l 1 run line.json
refused "a key that is none" "is no public key" -- --trust fw.bin run line.json
# A trusted key that is given but empty, blank or more than one key never turns the check off:
# each is refused, as the unsigned job would be.
: >empty.pub
printf '  \n\t\n' >blank.pub
cat engineer.pub engineer.pub >twice.pub
{ cat engineer.pub; echo x; } >trailing.pub
mkdir folder.pub
mkfifo fifo.pub
for key in empty.pub blank.pub twice.pub trailing.pub folder.pub fifo.pub /dev/null "" " " missing.pub; do
  refused "--trust '$key'" "is no public key" -- --trust "$key" run unsigned.json
  refused "job show --trust '$key'" "is no public key" -- --trust "$key" job show unsigned.json
done
# The same of the stored setting; only its absence means no signature is required.
settings=$XDG_CONFIG_HOME/Vantorelle/Ostrel.reg
mkdir -p "$(dirname "$settings")"
while IFS='|' read -r what value; do
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel]\n"TrustedJobKey"=%s\n' "$value" >"$settings"
  refused "the setting: $what" "TrustedJobKey" -- run unsigned.json
done <<'EOF2'
empty|""
blank|"   "
not a key|"engineer"
a number|dword:00000001
EOF2
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel]\n"TrustedJobKey"="%s"\n' \
  "$(cat engineer.pub)" >"$settings"
refused "the setting's key, an unsigned job" "unsigned.json is refused: it is not signed" -- run unsigned.json
rm -f "$settings"
expect 0 "no key at all: show" -- "$cli" job show unsigned.json
grep -q "no trusted key .*: the job's signature is not required" "$work/stderr" ||
  fail "no key at all: $(cat "$work/stderr")"
# Bad jobs: the file, the line and the field.
sed 's/"AT89C2051"/"AT89C9999"/' signed.json >line.json
refused "an unknown chip" "line.json:6: chip: \"AT89C9999\" is no chip" -- run line.json
sed 's/"lock": 2/"lock": 3/' signed.json >line.json
refused "a lock mode the chip lacks" "line.json:13: operations.lock: the AT89C2051 offers lock modes 0..2" -- run line.json
head -c 3000 /dev/urandom >big.bin
"$cli" -d AT89C2051 job new big.bin big.json 2>/dev/null
refused "an image larger than the chip" "past the AT89C2051's 2048 bytes" -- run big.json
# A job that needs the operator and the lot in every record starts no chip without them.
sed 's/"log": "line.csv"/"operator": "required", "lot": "required", "log": "line.csv"/' signed.json >named.json
"$cli" --key engineer.key job sign named.json 2>/dev/null || fail "sign named.json"
refused "a job that needs the operator" "named.json needs an operator: run it with --operator NAME" -- \
  --trust engineer.pub --lot L1 run named.json
refused "a job that needs the lot" "named.json needs a lot: run it with --lot LOT" -- \
  --trust engineer.pub --operator ann run named.json
printf 'time,port,device,signature,image checksum,result,seconds,serial\n' >old.csv
sed 's/"log": "line.csv"/"log": "old.csv"/' signed.json >line.json
refused "a log of the earlier form" "old.csv was started by an earlier version" -- run line.json
[ -s "$work/untouched.wire" ] && fail "a refused job reached the board: $(od -c "$work/untouched.wire" | head -3)"
[ "$(wc -l <line.csv)" -eq "$rows" ] || fail "a refused job was logged"
[ "$(wc -l <old.csv)" -eq 1 ] || fail "a refused job wrote to the old log"

# The report of the log: the two good chips, then a failed one from another station.
expect 0 "report" -- "$cli" report line.csv
grep -qx "chips: 2, good 2, failed 0, yield 100.0 %" "$work/stdout" || fail "report: $(cat "$work/stdout")"
grep -qx "serial numbers of good chips: 1000, 1003" "$work/stdout" || fail "report serials: $(cat "$work/stdout")"
printf '2026-12-17T09:00:00+0100,p,AT89C2051,1E21FF,0x1,failed,1.00,,"mis,match",S2,bob,"L""8",%s,x\n' \
  "$hash" >>line.csv
expect 0 "report of a lot, JSON" -- "$cli" --lot 'L"8' --json report line.csv
grep -q '^{"operation":"report","chips":1,"good":0,"failed":1,"yield":0.0,"causes":{"mis,match":1},"serial_ranges":\[\],"serials_on_two_good_chips":\[\],"stations":\[{"name":"S2","chips":1,' \
  "$work/stdout" || fail "report of a lot: $(cat "$work/stdout")"
expect 0 "report since, CSV" -- "$cli" --since 2026-12-17 --csv report line.csv
grep -qx 'cause,"mis,match",1' "$work/stdout" || fail "report CSV: $(cat "$work/stdout")"
expect 1 "report of no log" -- "$cli" report fw.bin

# The image replaced between two chips of one run: the second chip still gets the bytes whose
# SHA-256 was checked, and the next run refuses the new file.
cp signed.json line.json
mkfifo enter
(exec "$cli" --trust engineer.pub -p "$board" --json --repeat run line.json) <enter >swap.json 2>swap.err &
swapping=$!
exec 7>enter
for _ in $(seq 400); do [ -s swap.json ] && break; sleep 0.05; done
cp fw.bin fw.signed
head -c 1500 /dev/urandom >fw.bin
echo >&7
exec 7>&-
wait "$swapping" || fail "the run with a swapped image: $(cat swap.err)"
[ "$(grep -c '"ok":true' swap.json)" -eq 2 ] || fail "the swapped run: $(cat swap.json)"
cmp -n 1500 fw.signed "$work/flash.bin" >/dev/null || fail "the second chip got bytes that were never signed"
refused "the image replaced" "is not the one the job was made for" -- --trust engineer.pub run line.json
cp fw.signed fw.bin

# An image far larger than any chip's is refused unread (8 GiB, sparse).
cp line.json huge.json
mv fw.bin fw.keep
truncate -s 8G fw.bin
expect 1 "job show of a huge image" -- "$cli" job show huge.json
grep -q "larger than 64 MB" "$work/stdout" || fail "a huge image: $(cat "$work/stdout")"
rm fw.bin
mv fw.keep fw.bin

# Without a trusted key a station runs any job, but never one whose image changed.
printf 'x' >>fw.bin
refused "a changed image without --trust" "is not the one the job was made for" -- run line.json

[ "$failures" -eq 0 ] && echo "job checks passed"
exit $((failures > 0))
