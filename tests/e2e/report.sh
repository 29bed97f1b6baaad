#!/usr/bin/env bash
# report reads what run --log writes, whatever its fields hold; flags a number on two good
# chips; filters every count; takes RFC 3339 times and dates and nothing else; refuses what is
# no log without waiting or filling the memory.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

start_sim board
cd "$work" || exit 1
head -c 64 /dev/urandom >fw.bin
# Every free text column with a comma, quotes, a line end, a CR and bytes that are no UTF-8.
operator=$'ann\nsmith, "the" \r\xff\xfe'
lot=$'L,7 "x"\n'
station=$'st\r\n1'
expect 0 "a chip logged with awkward fields" -- "$cli" -p "$PTY" -d AT89C2051 -e --serial 0x20,2 \
  --serial-start 41 --serial-file sn.txt --log line.csv --operator "$operator" --lot "$lot" \
  --station "$station" program fw.bin
expect 0 "a plain chip" -- "$cli" -p "$PTY" -d AT89C2051 -e --serial 0x20,2 --serial-file sn.txt \
  --log line.csv --operator bob --lot L8 --station S2 program fw.bin
while IFS='|' read -r what options chips; do
  eval "set -- $options"
  expect 0 "report $what" -- "$cli" "$@" report line.csv
  grep -q "^chips: $chips," "$work/stdout" || fail "report $what: $(cat "$work/stdout")"
done <<'EOF2'
of the whole log||2
of the awkward operator|--operator "$operator"|1
of the awkward lot|--lot "$lot"|1
of the awkward station|--station "$station"|1
of the plain operator|--operator bob|1
of an operator with no chips|--operator nobody|0
EOF2
expect 0 "report with its tables" -- "$cli" report line.csv
grep -q "^station S2: 1 chips, good 1, failed 0, yield 100.0 %, " "$work/stdout" &&
  grep -q "^operator bob: 1 chips, good 1" "$work/stdout" || fail "the tables: $(cat "$work/stdout")"
grep -qx "serial numbers of good chips: 41-42" "$work/stdout" || fail "serials: $(cat "$work/stdout")"

# One number on two good chips: flagged on its own line and in JSON, and the report fails.
tail -n 1 line.csv >>line.csv
expect 1 "a number on two good chips" -- "$cli" report line.csv
grep -qx "warning: serial number 42 is on 2 good chips" "$work/stdout" || fail "twice: $(cat "$work/stdout")"
expect 1 "the same, JSON" -- "$cli" --json report line.csv
grep -q '"serials_on_two_good_chips":\[42\]' "$work/stdout" || fail "twice, JSON: $(cat "$work/stdout")"

# Times: dates and RFC 3339 times, in the local zone unless one is given; anything else refused.
printf 'time,port,device,signature,image checksum,result,seconds,serial,cause,station,operator,lot,job,program\n' >times.csv
for t in 2026-12-16T08:59:59+0100 2026-12-16T09:00:00+0100 2026-12-16T23:59:59+0100 2026-12-17T00:00:00+0100; do
  echo "$t,p,AT89C2051,1E21FF,0x1,ok,1.00,,none,S1,ann,L1,h,x" >>times.csv
done
while IFS='|' read -r since until chips; do
  expect 0 "since '$since' until '$until'" -- env TZ=CET-1 "$cli" ${since:+--since "$since"} \
    ${until:+--until "$until"} report times.csv
  grep -q "^chips: $chips," "$work/stdout" || fail "since '$since' until '$until': $(cat "$work/stdout")"
done <<'EOF2'
2026-12-16||4
2026-12-16T09:00||3
2026-12-16 09:00:00||3
2026-12-16T08:00:00Z||3
2026-12-16T10:00:00+02:00||3
|2026-12-16|3
|2026-12-16T08:59|1
2026-12-16T09:00|2026-12-16T23:59:59+01:00|2
2026-12-18||0
EOF2
for bad in today "2026-12-16 9:00" 16.12.2026 2026-13-01 "2026-12-16T09:00+0100x" ""; do
  expect 2 "--since '$bad'" -- "$cli" --since "$bad" report times.csv
done

# What is no log is refused at once: a FIFO, a device, a row past any log's length.
mkfifo fifo.csv
expect 1 "a FIFO" -- timeout 20 "$cli" report fifo.csv
expect 1 "a device" -- timeout 20 "$cli" report /dev/zero
{ head -n 1 times.csv; head -c 200000 /dev/zero | tr '\0' x; echo; } >long.csv
expect 1 "a row too long" -- "$cli" report long.csv
grep -q "long.csv:2: a row longer than" "$work/stderr" || fail "a row too long: $(cat "$work/stderr")"
printf 'time,result,serial\n2026-12-16,"ok,\n' >open.csv
expect 1 "a quote never closed" -- "$cli" report open.csv
grep -q "open.csv:2: a quoted field that never closes" "$work/stderr" || fail "unclosed: $(cat "$work/stderr")"

[ "$failures" -eq 0 ] && echo "report checks passed"
exit $((failures > 0))
