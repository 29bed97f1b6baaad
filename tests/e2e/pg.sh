# A PostgreSQL server of its own for a test or a benchmark, in a temporary folder, stopped and
# removed at the end; sourced after lib.sh. Gives: pgroot, port, db ROLE (a connection string
# for the role), sql ROLE STATEMENT (its value), start_pg and crash_pg. Exits 77 when no server
# is installed.
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$pgbin" ] || [ ! -x "$pgbin/initdb" ]; then
  echo "no PostgreSQL server here (scripts/setup --tests installs postgresql)"
  exit 77
fi
# The server refuses to run as root: as its own user then, in a folder that user may enter.
# runuser lives in /usr/sbin, which a PATH without the system folders lacks.
runuser=$(command -v runuser || echo /usr/sbin/runuser)
as_pg() { if [ "$(id -u)" -eq 0 ]; then (cd / && "$runuser" -u postgres -- "$@"); else "$@"; fi; }
pgroot=$(mktemp -d /tmp/vantorelle-pg.XXXXXX)
chmod 755 "$pgroot"
[ "$(id -u)" -eq 0 ] && chown postgres "$pgroot"
stop_pg() {
  as_pg "$pgbin/pg_ctl" -D "$pgroot/data" -m immediate stop >/dev/null 2>&1
  rm -rf "$pgroot"
}
cleanup_hooks+=(stop_pg)
as_pg "$pgbin/initdb" -D "$pgroot/data" -A trust -U owner >"$pgroot/initdb.log" 2>&1 ||
  { cat "$pgroot/initdb.log"; exit 1; }
port=$((20000 + RANDOM % 20000))
# start_pg: starts the server (again), with the settings in pg_settings (e.g. "-c fsync=on").
start_pg() {
  as_pg "$pgbin/pg_ctl" -D "$pgroot/data" -l "$pgroot/server.log" -w \
    -o "-k $pgroot -p $port -c listen_addresses='' ${pg_settings:-}" start >/dev/null ||
    { cat "$pgroot/server.log"; exit 1; }
}
# crash_pg: the server stops as in a crash: no checkpoint, no goodbye to its clients.
crash_pg() { as_pg "$pgbin/pg_ctl" -D "$pgroot/data" -m immediate stop >/dev/null 2>&1; }
start_pg
db() { echo "host=$pgroot port=$port dbname=postgres user=$1"; }
sql() {  # sql ROLE STATEMENT: the value it returns
  psql -X -q -t -A -v ON_ERROR_STOP=1 -h "$pgroot" -p "$port" -U "$1" -d postgres -c "$2"
}
