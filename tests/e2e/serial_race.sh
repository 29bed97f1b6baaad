#!/usr/bin/env bash
# One serial file shared by several runs at once, as several shells or computers share it: five
# runs of two boards each start a few tenths of a second apart, one is killed outright and one
# stopped by SIGTERM while they work, two more start late on the same file. Afterwards no
# number is on two good chips, and every number below the file's next one is on a good chip,
# named by its run as given back or void, or was in flight in the killed run.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

cd "$work" || exit 1
# A short image with the field near its start: short chips, so that the runs meet often.
head -c 32 /dev/urandom >fw.bin
echo 7000 >sn.txt
# Two boards fail every chip, one before the serial field (0x10..0x13) and one inside it.
start_sim early --fault refuse-byte=8
early=$PTY
start_sim late --fault refuse-byte=17
late=$PTY
boards=()
for i in $(seq 12); do start_sim "b$i"; boards+=("$PTY"); done

run() {  # run NAME ROUNDS BOARD BOARD: in the background, its pid in pid
  local name=$1 rounds=$2
  yes '' | head -n "$rounds" | (exec "$cli" --json --repeat -d AT89C2051 -e --serial 0x10,4 \
    --serial-file sn.txt -p "$3" -p "$4" program fw.bin) >"$name.json" 2>"$name.err" &
  pid=$!
}
run r1 40 "${boards[0]}" "${boards[1]}"
r1=$pid
sleep 0.2
run r2 80 "${boards[2]}" "${boards[3]}"
r2=$pid
sleep 0.3
run r3 40 "${boards[4]}" "$early"
r3=$pid
sleep 0.1
run r4 80 "${boards[5]}" "${boards[6]}"
r4=$pid
sleep 0.4
run r5 40 "${boards[7]}" "$late"
r5=$pid
# The kills come once the runs are under way, each at a chip of its own.
wait_lines() {  # wait_lines FILE N
  for _ in $(seq 600); do [ "$(wc -l <"$1")" -ge "$2" ] && return 0; sleep 0.05; done
  fail "$1 has $(wc -l <"$1") results, not $2"
}
wait_lines r2.json 30
kill -KILL "$r2"
run r6 30 "${boards[8]}" "${boards[9]}"
r6=$pid
wait_lines r4.json 40
kill -TERM "$r4"
sleep 0.1
run r7 30 "${boards[10]}" "${boards[11]}"
r7=$pid
for p in "$r1" "$r2" "$r3" "$r4" "$r5" "$r6" "$r7"; do wait "$p" 2>/dev/null; done

python3 - "$(cat sn.txt)" r1 r2 r3 r4 r5 r6 r7 <<'PY' || fail "the serial numbers do not add up"
import json, re, sys
next_number, runs = int(sys.argv[1]), sys.argv[2:]
good, accounted, problems = {}, set(), []
for run in runs:
    for line in open(run + ".json"):
        chip = json.loads(line)
        if chip["ok"]:
            if chip["serial"] in good:
                problems.append(f"{chip['serial']} on two good chips ({good[chip['serial']]}, {run})")
            good[chip["serial"]] = run
    for line in open(run + ".err"):
        m = re.search(r"serial numbers (that no chip carries|void)[^:]*: (.*)", line)
        if m:
            accounted.update(int(n) for n in m.group(2).split())
missing = sorted(set(range(7000, next_number)) - set(good) - accounted)
# The killed run (r2, two boards) may have had a number in each socket.
if len(missing) > 2:
    problems.append(f"numbers on no chip and named by no run: {missing}")
for n in good:
    if n >= next_number:
        problems.append(f"{n} on a good chip, but the file's next is {next_number}")
print(f"{len(good)} good chips, numbers 7000..{next_number - 1}, {len(missing)} lost to the kill")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY

[ "$failures" -eq 0 ] && echo "serial file race checks passed"
exit $((failures > 0))
