#!/usr/bin/env bash
# The production page from start to end, as an engineer and a database administrator would
# follow it: every command stands in doc/production.md word for word (its shell lines joined)
# and runs, in the page's order and in one folder, against emulated boards and a PostgreSQL
# server of the test's own that stands in for db.line.local. The messages the page quotes are
# the ones the program gives. So the page cannot drift from the program without this failing.
# usage: doc_production.sh VANTORELLE-CLI BOARD-SIM
set -u
cli=$1
sim=$2
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/pg.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
page=$root/doc/production.md

# The page as one line of words: a shell line's continuation joined to the next.
text=$(sed 's/ *\\$//' "$page" | tr '\n' ' ' | tr -s ' ')

mkdir -p "$work/bin" "$work/run" "$work/home"
ln -s "$cli" "$work/bin/vantorelle-cli"
export PATH=$work/bin:$PATH HOME=$work/home
# createuser, createdb and psql as the server's administrator; the page's connection strings
# name the server, which here is the test's.
export PGHOST=$pgroot PGPORT=$port PGUSER=owner PGDATABASE=postgres
server="host=$pgroot port=$port"

start_sim board0 --signature 1E21FF
p0=$PTY
start_sim board1 --signature 1E21FF
p1=$PTY

# step STATUS COMMAND: the command as the page shows it, run in the page's folder; standard
# error is kept in $work/stderr.
step() {
  local status=$1 shown=$2
  grep -qF -- "$shown" <<<"$text" || fail "doc/production.md no longer shows: $shown"
  local command=${shown//host=db.line.local/$server}
  command=${command//\/dev\/ttyUSB0/$p0}
  command=${command//\/dev\/ttyUSB1/$p1}
  (cd "$work/run" && bash -c "$command") </dev/null >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" = "$status" ] ||
    fail "exit $got, expected $status: $shown: $(tail -n 5 "$work/stderr")"
}

# quoted LINE: the page quotes the program's line; a SHA-256 it names stands there as eight
# digits and an ellipsis, for another image.
quoted() {
  local line page
  line=$(sed -E 's/\b[0-9a-f]{64}\b/SHA-256/g' <<<"$1")
  page=$(sed -E 's/\b[0-9a-f]{8}…/SHA-256/g' <<<"$text")
  grep -qF -- "$line" <<<"$page" || fail "doc/production.md does not quote the program's: $1"
}

head -c 2048 /dev/urandom >"$work/run/fw.bin"
"$cli" convert "$work/run/fw.bin" "$work/run/fw.hex" 2>/dev/null || fail "fixture: convert"

# The engineer fixes the job.
step 0 "vantorelle-cli -d AT89C2051 -e -l 2 --serial 0x7F0,4 --serial-start 1000 --series A-2026 --log line.csv job new fw.hex line.json"
step 0 "vantorelle-cli job show line.json"
# The page's job is the one job new writes, but for the image's hash, its name and its notes.
python3 - "$work/run/line.json" "$page" <<'EOF' || fail "the page's job is not the one job new writes"
import json, re, sys
made = json.load(open(sys.argv[1]))
page = open(sys.argv[2]).read()
shown = re.search(r"```json\n(.*?)```", page, re.S).group(1).replace("…", "")
shown = json.loads(shown)
for job in (made, shown):
    for field in ("name", "version", "notes"):
        job.pop(field, None)
    job["image"].pop("sha256")
if made != shown:
    sys.exit(f"job new: {made}\npage: {shown}")
EOF
# A lock mode the chip lacks, on the line the page names.
cp "$work/run/line.json" "$work/run/good.json"
sed -i 's/"lock": 2/"lock": 3/' "$work/run/line.json"
step 2 "vantorelle-cli job show line.json"
quoted "$(head -n 1 "$work/stderr")"
mv "$work/run/good.json" "$work/run/line.json"

# Signing, and a station that trusts the engineer's key.
step 0 "vantorelle-cli job keygen engineer"
[ "$(stat -c %a "$work/run/engineer.key")" = 600 ] || fail "engineer.key is not mode 0600"
step 0 "vantorelle-cli --key engineer.key job sign line.json"
run_station="vantorelle-cli --trust engineer.pub -p /dev/ttyUSB0 --station S1 --operator ann --lot L7 --repeat run line.json"
step 0 "$run_station"
# The refusals the page quotes: a job changed after it was signed, an image changed.
cp "$work/run/line.json" "$work/run/signed.json"
sed -i 's/"version": "1"/"version": "2"/' "$work/run/line.json"
step 2 "$run_station"
quoted "$(head -n 1 "$work/stderr")"
mv "$work/run/signed.json" "$work/run/line.json"
cp "$work/run/fw.hex" "$work/run/signed.hex"
printf ':0100000055AA\n:00000001FF\n' >"$work/run/fw.hex"
step 2 "$run_station"
quoted "$(head -n 1 "$work/stderr")"
mv "$work/run/signed.hex" "$work/run/fw.hex"

step 0 "vantorelle-cli --lot L7 report line.csv"
grep -qx "chips: 1, good 1, failed 0, yield 100.0 %" "$work/stdout" || fail "the lot's report: $(cat "$work/stdout")"
step 0 'vantorelle-cli --since 2026-12-16 --until "2026-12-16 12:00" --json report line.csv'

# A release by two people: the quality key signs after the engineer's.
cp "$work/run/line.json" "$work/run/engineer-only.json"
step 0 "vantorelle-cli job keygen quality"
cat >"$work/run/trust.json" <<EOF
{ "vantorelle_trust": 1,
  "keys": [ { "name": "ann", "key": "$(cat "$work/run/engineer.pub")", "roles": ["engineer"] },
            { "name": "bo", "key": "$(cat "$work/run/quality.pub")", "roles": ["quality"] } ],
  "require": ["engineer", "quality"] }
EOF
grep -q '"require": \["engineer", "quality"\] }' "$page" || fail "the page's policy"
step 0 "vantorelle-cli --key quality.key job sign line.json"
step 0 "vantorelle-cli --trust trust.json job show line.json"
grep -qx "signature: released by ann, bo" "$work/stdout" || fail "released: $(cat "$work/stdout")"
cp "$work/run/line.json" "$work/run/both.json"
cp "$work/run/engineer-only.json" "$work/run/line.json"
(cd "$work/run" && "$cli" --trust trust.json -p "$p0" run line.json) >/dev/null 2>"$work/stderr" &&
  fail "the engineer's signature alone released the job"
quoted "$(head -n 1 "$work/stderr")"
# A lower version than one the station ran, on a station of its own.
export XDG_STATE_HOME=$work/rollback
sed 's/"version": "1"/"version": "2"/' "$work/run/engineer-only.json" >"$work/run/line.json"
(cd "$work/run" && "$cli" --key engineer.key job sign line.json) 2>/dev/null
step 0 "$run_station"
cp "$work/run/engineer-only.json" "$work/run/line.json"
step 2 "$run_station"
quoted "$(head -n 1 "$work/stderr")"
unset XDG_STATE_HOME
cp "$work/run/both.json" "$work/run/line.json"
# A quantity and an expiry, signed with the rest.
step 0 "vantorelle-cli -d AT89C2051 -e --serial 0x7F0,4 --serial-start 5000 --series B-2027 --quantity 500 --expires 2030-12-31T18:00:00Z --log lot-b.csv job new fw.hex lot-b.json"
grep -q '"quantity": 500' "$work/run/lot-b.json" && grep -q '"expires": "2030-12-31T18:00:00Z"' \
  "$work/run/lot-b.json" || fail "lot-b.json: $(cat "$work/run/lot-b.json")"
# A station's checkpoints, and an auditor who checks them.
step 0 "vantorelle-cli job keygen station-1"
step 0 "vantorelle-cli --trust engineer.pub -p /dev/ttyUSB0 --station S1 --station-key station-1.key run line.json"
step 0 "vantorelle-cli report --verify line.csv --station-pub S1=station-1.pub"
grep -q 'station "S1": 1 checkpoint holds, the latest (.*) over its first [0-9]* of [0-9]* rows' \
  "$work/stdout" || fail "the page's checkpoint: $(cat "$work/stdout")"
step 0 "vantorelle-cli --trust trust.json report --serial 1000 line.csv"
grep -q '"name": "ann"' "$work/stdout" || fail "the chip's record: $(cat "$work/stdout")"
step 0 "vantorelle-cli report --html line.html line.csv"
grep -q "<svg" "$work/run/line.html" || fail "the page has no chart"

# The line's database from an empty server.
step 0 "createuser --createrole line_owner"
step 0 "createdb --owner=line_owner line"
step 0 'vantorelle-cli --db "host=db.line.local dbname=line user=line_owner" db setup'
step 0 "psql -c \"CREATE ROLE station1 LOGIN PASSWORD '…'\""
step 0 'vantorelle-cli --db "host=db.line.local dbname=line user=line_owner" db station add line-1 station1 2'
# The same row in plain SQL, as the owner, in a transaction that is taken back.
statements=$(sed -n '/^```sql$/,/^```$/p' "$page" | sed '1d;$d')
grep -q "INSERT INTO vantorelle_station" <<<"$statements" || fail "the page has no SQL for a station"
psql -X -q -v ON_ERROR_STOP=1 -U line_owner -d line >/dev/null 2>"$work/stderr" <<EOF ||
BEGIN;
DELETE FROM vantorelle_station WHERE name = 'line-1';
$statements
ROLLBACK;
EOF
  fail "the page's SQL for a station: $(cat "$work/stderr")"
step 0 'vantorelle-cli --db "host=db.line.local dbname=line user=line_owner" db series add line.json'

# The station's service file as the page gives it, but for the server (which has no TLS here).
service=$(sed -n '/^\[line\]$/,/^```$/p' "$page" | sed '$d')
[ -n "$service" ] || fail "the page has no service file"
sed -e "s#^host=db.line.local\$#host=$pgroot\nport=$port#" -e '/^sslmode=/d' <<<"$service" \
  >"$HOME/.pg_service.conf"
step 0 'vantorelle-cli --db "service=line" --station line-1 --operator ann --lot L7 --trust engineer.pub --station-key station-1.key -p /dev/ttyUSB0 -p /dev/ttyUSB1 --repeat run line.json'
rows=$(psql -X -q -t -A -d line -c "SELECT count(*) FROM vantorelle_log WHERE station = 'line-1'")
[ "$rows" = 2 ] || fail "the station's two chips are not in the line's database: $rows rows"
step 0 'vantorelle-cli --db "host=db.line.local dbname=line user=line_owner" report --verify --station-pub line-1=station-1.pub'
grep -q 'station "line-1": 1 checkpoint holds' "$work/stdout" || fail "the line's checkpoint: $(cat "$work/stdout")"

[ "$failures" -eq 0 ] && echo "every example of doc/production.md runs as written"
exit $((failures > 0))
