#!/usr/bin/env bash
# Releasing a job and limiting it, through vantorelle-cli against the board emulator: a trust
# policy that asks for an engineer and someone of quality, each with a key of their own; an
# expired job and a version lower than one run before; a quantity that two stations share over
# one serial file (one of them killed) and over the line's database.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

export XDG_STATE_HOME=$work/state
cd "$work" || exit 1
head -c 256 /dev/urandom >fw.bin
for k in eng qa eve stA stB s1 s2; do "$cli" job keygen "$k" >/dev/null 2>&1 || fail "keygen $k"; done
cat >policy.json <<EOF
{ "vantorelle_trust": 1,
  "keys": [ { "name": "ann", "key": "$(cat eng.pub)", "roles": ["engineer"] },
            { "name": "bo", "key": "$(cat qa.pub)", "roles": ["quality"] } ],
  "require": ["engineer", "quality"] }
EOF
# new_job FILE VERSION [job new options]: a job of fw.bin named "line", at that version.
new_job() {
  local file=$1 version=$2
  shift 2
  mkdir -p "$(dirname "$file")"
  cp fw.bin "$(dirname "$file")/fw.bin"
  "$cli" -d AT89C2051 -e --serial 0x7F0,4 --serial-start 100 --log "$(dirname "$file")/line.csv" "$@" \
    job new "$(dirname "$file")/fw.bin" "$file.tmp" 2>/dev/null || fail "job new $file"
  sed "s/\"name\": \"[^\"]*\"/\"name\": \"line\"/; s/\"version\": \"1\"/\"version\": \"$version\"/" \
    "$file.tmp" >"$file" && rm "$file.tmp"
}
start_sim a
a=$PTY
start_sim b
b=$PTY

# --- The release: both roles, each by its own key. ---
new_job q/job.json 1 --quantity 5
"$cli" job sign --key eng.key q/job.json 2>/dev/null || fail "sign eng"
expect 2 "the engineer alone" -- "$cli" --trust policy.json -p "$a" run q/job.json
grep -q "is refused: it needs the signatures of engineer and quality, each by a key of its own; it has only ann (engineer); nothing was run" \
  "$work/stderr" || fail "one role: $(cat "$work/stderr")"
[ -e q/main.next ] && fail "a refused job took a number"
cp q/job.json q/eve.json
"$cli" job sign --key eve.key q/eve.json 2>/dev/null
expect 2 "the engineer and a stranger" -- "$cli" --trust policy.json -p "$a" run q/eve.json
"$cli" job sign --key qa.key q/job.json 2>/dev/null || fail "sign qa"
expect 0 "job show of a released job" -- "$cli" --trust policy.json job show q/job.json
grep -q "^signature: released by ann, bo$" "$work/stdout" || fail "show: $(cat "$work/stdout")"
# A station that trusts the engineer's key alone takes the engineer's signature among two.
expect 0 "one trusted key of two signers" -- "$cli" --trust eng.pub job show q/job.json
# Policies that could release nothing, or are not what they seem, refuse every job.
while IFS='|' read -r what text says; do
  printf '%s' "$text" >bad.json
  expect 2 "policy: $what" -- "$cli" --trust bad.json -p "$a" run q/job.json
  grep -q -- "$says" "$work/stderr" || fail "policy $what: $(cat "$work/stderr")"
done <<EOF
empty|| is no public key
not JSON|{ "vantorelle_trust": 1, |no trust policy
no keys|{ "vantorelle_trust": 1, "keys": [], "require": ["engineer"] }|keys: must be a list
a role nobody holds|{ "vantorelle_trust": 1, "keys": [{"name": "ann", "key": "$(cat eng.pub)", "roles": ["engineer"]}], "require": ["engineer", "quality"] }|cannot give
one person for both|{ "vantorelle_trust": 1, "keys": [{"name": "ann", "key": "$(cat eng.pub)", "roles": ["engineer", "quality"]}], "require": ["engineer", "quality"] }|cannot give
a secret key|$(cat eng.key)| is no public key
EOF

# --- A quantity of 5 over two stations on one serial file, started a moment apart. ---
yes '' | head -n 6 | "$cli" -q --trust policy.json --station A --station-key stA.key \
  --checkpoint-every 2 --repeat -p "$a" run q/job.json >/dev/null 2>A.err &
first=$!
sleep 0.3
yes '' | head -n 6 | "$cli" -q --trust policy.json --station B --station-key stB.key \
  --repeat -p "$b" run q/job.json >/dev/null 2>B.err &
second=$!
wait "$first" || fail "station A: $(cat A.err)"
wait "$second" || fail "station B: $(cat B.err)"
[ "$(grep -c ',ok,' q/line.csv)" = 5 ] || fail "not 5 good chips: $(cat q/line.csv)"
[ "$(grep -c ',failed,' q/line.csv)" = 0 ] || fail "a chip the quantity stopped has a row"
[ "$(cut -d, -f8 q/line.csv | sed 1d | sort -u | wc -l)" = 5 ] || fail "numbers twice"
grep -q "the job's quantity is reached: 5 of 5 good chips are made or in a socket now; the run stops" \
  A.err B.err || fail "no quantity message: $(cat A.err B.err)"
grep -q "^quantity [0-9a-f]\{64\} 5 good 5 held$" q/main.next || fail "tally: $(cat q/main.next)"
expect 0 "the quantity's end is a clean one" -- "$cli" -q --trust policy.json -p "$a" run q/job.json
grep -q "quantity is reached" "$work/stderr" || fail "a run past the quantity"

# Each station signed its chain's head: the checkpoints hold with the stations' keys, not with
# another's, and a log whose last rows were cut (which no chain shows) fails them.
expect 0 "checkpoints" -- "$cli" report --verify q/line.csv --station-pub A=stA.pub --station-pub B=stB.pub
grep -q 'station "A": [0-9]* checkpoints hold, the latest (.*) over its first [0-9]* of [0-9]* rows' \
  "$work/stdout" || fail "checkpoints: $(cat "$work/stdout")"
expect 1 "checkpoints with another key" -- "$cli" report --verify q/line.csv --station-pub A=stB.pub
grep -q "is not signed by the station's key" "$work/stdout" || fail "another key: $(cat "$work/stdout")"
last_a=$(grep -n ',A,' q/line.csv | tail -n 1 | cut -d: -f1)
sed "${last_a}d" q/line.csv >q/cut.csv
cp q/line.csv.checkpoints q/cut.csv.checkpoints
expect 1 "a cut log" -- "$cli" report --verify q/cut.csv --station-pub A=stA.pub
grep -q "every chain holds" "$work/stdout" && grep -q "rows were removed or changed" "$work/stdout" ||
  fail "a cut log: $(cat "$work/stdout")"
expect 1 "a station without a checkpoint" -- "$cli" report --verify q/line.csv --station-pub C=stA.pub
grep -q 'station "C": no checkpoint signed by its key' "$work/stdout" || fail "no checkpoint: $(cat "$work/stdout")"

# A chip's record: its row, its job as the station kept it, its checks and its chain.
expect 0 "report --serial" -- "$cli" --trust policy.json report --serial 102 q/line.csv
python3 - "$work/stdout" <<'PY' || fail "the record of 102: $(cat "$work/stdout")"
import json, sys
out = json.load(open(sys.argv[1]))
r, = out["records"]
assert out["good"] == 1 and r["result"] == "ok" and r["station"] in ("A", "B"), out
job = r["job"]
assert job["matches"] and job["name"] == "line" and job["version"] == "1", job
assert [s["name"] for s in job["signers"]] == ["ann", "bo"] and all(s["holds"] for s in job["signers"])
assert job["released"] == "by the trust given" and job["quantity"] == 5
assert r["checks"]["verify"].startswith("passed") and r["firmware"].startswith("0x")
assert r["proof"]["log_chain"] == "holds" and len(r["proof"]["row_sha256"]) == 64
PY
expect 1 "report --serial of a number no chip has" -- "$cli" report --serial 999 q/line.csv
grep -q "no chip with the serial number 999 is logged" "$work/stderr" || fail "999: $(cat "$work/stderr")"

# --- Version 2 with a quantity of 3: a station killed while its chip is written. ---
new_job v2/job.json 2 --quantity 3
for k in eng qa; do "$cli" job sign --key "$k.key" v2/job.json 2>/dev/null; done
yes '' | head -n 9 | "$cli" -q --trust policy.json --station A --repeat -p "$a" run v2/job.json \
  >/dev/null 2>A2.err &
killed=$!
for _ in $(seq 300); do [ "$(grep -c ',ok,' v2/line.csv 2>/dev/null)" -ge 1 ] && break; sleep 0.05; done
sleep 0.4
kill -KILL "$killed"
wait "$killed" 2>/dev/null
yes '' | head -n 9 | "$cli" -q --trust policy.json --station B --repeat -p "$b" run v2/job.json \
  >/dev/null 2>B2.err || fail "station B after the kill: $(cat B2.err)"
good=$(grep -c ',ok,' v2/line.csv)
held=$(sed -n 's/^quantity [0-9a-f]* 3 good \([0-9]*\) held\(.*\)$/\1 \2/p' v2/main.next)
set -- $held
[ "$1" = "$good" ] || fail "the file counts $1 good, the log $good"
[ $(($# - 1 + good)) = 3 ] || fail "good and held are not the quantity: $(cat v2/main.next)"

# --- An expired job, and a version lower than one this station ran. ---
new_job old/job.json 1 --expires 2020-01-01T00:00:00Z
for k in eng qa; do "$cli" job sign --key "$k.key" old/job.json 2>/dev/null; done
expect 2 "an expired job" -- "$cli" --trust policy.json -p "$a" run old/job.json
grep -q "is refused: it expired at 2020-01-01T00:00:00Z; nothing was run" "$work/stderr" ||
  fail "expired: $(cat "$work/stderr")"
expect 2 "version 1 after version 2" -- "$cli" --trust policy.json -p "$a" run q/job.json
grep -q "it is version 1 of \"line\", and version 2 of it has run already: a lower version is not run again on this station" \
  "$work/stderr" || fail "rollback: $(cat "$work/stderr")"
# The expiry and the version are signed with the rest: an edit breaks the signatures.
sed 's/2020-01-01/2099-01-01/' old/job.json >old/edited.json
expect 2 "an expiry moved on" -- "$cli" --trust policy.json -p "$a" run old/edited.json
grep -q "changed after ann signed it" "$work/stderr" || fail "edited expiry: $(cat "$work/stderr")"

# --- On the line's database: a quantity of 4 over two stations, and the line's versions. ---
source "$(dirname "$0")/../e2e/pg.sh"
expect 0 "db setup" -- "$cli" --db "$(db owner)" db setup
sql owner "CREATE ROLE s1 LOGIN; CREATE ROLE s2 LOGIN;" >/dev/null
for s in s1 s2; do "$cli" --db "$(db owner)" db station add "$s" "$s" 1 2>/dev/null || fail "$s"; done
new_job d3/job.json 3 --quantity 4 --require-db
for k in eng qa; do "$cli" job sign --key "$k.key" d3/job.json 2>/dev/null; done
expect 0 "db series add" -- "$cli" --db "$(db owner)" db series add d3/job.json
cp "$work/stderr" "$work/stderr.series"
for s in s1 s2; do
  yes '' | head -n 5 | XDG_STATE_HOME=$work/state-$s "$cli" -q --db "$(db "$s")" --station "$s" \
    --station-key "$s.key" --trust policy.json --repeat -p "$([ "$s" = s1 ] && echo "$a" || echo "$b")" run d3/job.json \
    >/dev/null 2>"$s.err" &
  eval "pid_$s=\$!"
  sleep 0.2
done
wait "$pid_s1" || fail "s1: $(cat s1.err)"
wait "$pid_s2" || fail "s2: $(cat s2.err)"
[ "$(sql owner "SELECT count(*) FROM vantorelle_log WHERE result = 'ok'")" = 4 ] ||
  fail "not 4 good chips on the line: $(sql owner "SELECT count(*) FROM vantorelle_log")"
[ "$(sql owner "SELECT count(*) FROM vantorelle_log WHERE result <> 'ok'")" = 0 ] ||
  fail "a chip the quantity stopped has a row"
grep -q "the job's quantity is reached: 4 of 4" s1.err s2.err || fail "db quantity: $(cat s1.err s2.err)"
grep -q "4 good chips over the line" "$work/stderr.series" || fail "the owner's quantity: $(cat "$work/stderr.series")"
# A station that leaves the quantity out, or passes a larger one, is held to the owner's.
hash=$("$cli" job show d3/job.json 2>/dev/null | sed -n 's/^hash: //p')
for given in NULL 99; do
  sql s1 "SELECT vantorelle_begin_run('s1', 'attack', 1, 1); SELECT vantorelle_reserve('main', 'b', '$hash', $given)" \
    >/dev/null 2>"$work/attack.err" && fail "a station reserved past the quantity with $given"
  grep -q "quantity is reached: 4 of 4" "$work/attack.err" || fail "attack $given: $(cat "$work/attack.err")"
done
serial=$(sql owner "SELECT min(serial) FROM vantorelle_log WHERE result = 'ok'")
expect 0 "report --db --html" -- "$cli" --db "$(db owner)" report --html line.html
grep -q "<td>the line&#39;s database</td><td>holds</td>" line.html || fail "the line's page: $(grep -o '<h2>The chains.*' line.html)"
grep -q "<td>line</td><td>3</td><td>4</td><td>4</td><td>0</td>" line.html || fail "the line's quantity on the page"
expect 0 "report --db --serial" -- "$cli" --db "$(db owner)" report --serial "$serial"
python3 - "$work/stdout" <<'PY' || fail "the line's record: $(cat "$work/stdout")"
import json, sys
r, = json.load(open(sys.argv[1]))["records"]
assert r["job"]["name"] == "line" and r["job"]["version"] == "3" and r["job"]["matches"], r
assert r["proof"]["log"] == "the line's database" and r["proof"]["log_chain"] == "holds", r
PY
# The line's log is chained: what its owner changes, removes or inserts, --verify names.
expect 0 "report --verify of the line" -- "$cli" --db "$(db owner)" report --verify
grep -q "^the line's log: every chain holds (4 rows, 2 stations)$" "$work/stdout" ||
  fail "db verify: $(cat "$work/stdout")"
sql owner "CREATE TABLE kept AS SELECT * FROM vantorelle_log" >/dev/null
first=$(sql owner "SELECT min(id) FROM vantorelle_log WHERE station = 's1'")
second=$(sql owner "SELECT min(id) FROM vantorelle_log WHERE station = 's1' AND id > $first")
while IFS='|' read -r what statement says; do
  sql owner "$statement" >/dev/null || fail "attack $what: $statement"
  expect 1 "the owner: $what" -- "$cli" --db "$(db owner)" report --verify
  grep -q "^the line's log, row [0-9]*: .*$says" "$work/stdout" || fail "owner $what: $(cat "$work/stdout")"
  sql owner "DELETE FROM vantorelle_log; INSERT INTO vantorelle_log SELECT * FROM kept" >/dev/null
done <<EOF
a result changed|UPDATE vantorelle_log SET result = 'failed' WHERE id = $first|that row was changed
a time changed|UPDATE vantorelle_log SET logged_at = logged_at - interval '1 day' WHERE id = $first|that row was changed
a row removed|DELETE FROM vantorelle_log WHERE id = $first|earlier rows were removed
a row inserted|INSERT INTO vantorelle_log (attempt, chip_time, station, operator, lot, job, port, chip, signature, image_checksum, serial, result, cause, seconds, program, firmware, chain) SELECT 'x', chip_time, station, operator, lot, job, port, chip, signature, image_checksum, serial, result, cause, seconds, program, firmware, chain FROM vantorelle_log WHERE id = $second|inserted
a chain removed|UPDATE vantorelle_log SET chain = NULL WHERE id = $second|its chain was removed
EOF
expect 0 "the line's log restored" -- "$cli" --db "$(db owner)" report --verify
# The owner can remove a station's last row unseen by the chain, not by its checkpoint.
expect 0 "the line's checkpoints" -- "$cli" --db "$(db owner)" report --verify \
  --station-pub s1=s1.pub --station-pub s2=s2.pub
grep -q 'station "s1": 1 checkpoint holds' "$work/stdout" || fail "db checkpoints: $(cat "$work/stdout")"
sql owner "DELETE FROM vantorelle_log WHERE id = (SELECT max(id) FROM vantorelle_log WHERE station = 's1')" >/dev/null
expect 1 "the line's last row removed" -- "$cli" --db "$(db owner)" report --verify --station-pub s1=s1.pub
grep -q "every chain holds" "$work/stdout" && grep -q 'station "s1": .*rows were removed or changed' \
  "$work/stdout" || fail "db cut: $(cat "$work/stdout")"
sql owner "DELETE FROM vantorelle_log; INSERT INTO vantorelle_log SELECT * FROM kept" >/dev/null
expect 1 "the line's checkpoint with another key" -- "$cli" --db "$(db owner)" report --verify \
  --station-pub s1=s2.pub

# A station that never ran version 3 refuses version 2 all the same: the line ran 3.
new_job d2/job.json 2 --require-db
for k in eng qa; do "$cli" job sign --key "$k.key" d2/job.json 2>/dev/null; done
XDG_STATE_HOME=$work/state-new expect 1 "a lower version on the line" -- "$cli" --db "$(db s2)" \
  --station s2 --trust policy.json -p "$b" run d2/job.json
grep -q "it is version 2 of \"line\", and version 3 of it has run already: a lower version is not run again on the line" \
  "$work/stderr" || fail "line rollback: $(cat "$work/stderr")"
# A station cannot rewrite what the line ran.
sql s1 "DELETE FROM vantorelle_job_run" >/dev/null 2>&1 && fail "a station deleted the line's versions"
sql s1 "SELECT vantorelle_note_job('line', '9', 'h', NULL)" >/dev/null 2>&1 &&
  fail "a station noted a job without its run"

exit "$failures"
