#!/usr/bin/env bash
# The moments between and around the byte streams, through vantorelle-cli against the board
# emulator: a line that breaks after each command text of the protocol, stops at the step
# boundaries, a board left inside a programming stream, the production log, stored settings
# that contradict themselves, one device under two names, and the smaller refusals.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"
proxy_script=$(dirname "$0")/pty_proxy.py

proxies=()
stop_proxies() { for p in "${proxies[@]}"; do kill "$p" 2>/dev/null; done; }
cleanup_hooks+=(stop_proxies)
start_proxy() {  # start_proxy DIR BOARD MODE TRIGGER [COUNT]: sets LINE
  local dir=$1
  mkdir -p "$dir"
  python3 "$proxy_script" "$2" "$3" "$4" "$dir" "${5:-1}" >"$dir/out" 2>"$dir/err" &
  proxies+=($!)
  PROXY=$!
  LINE=
  for _ in $(seq 200); do
    LINE=$(head -n 1 "$dir/out" 2>/dev/null)
    [ -n "$LINE" ] && return 0
    sleep 0.05
  done
  fail "proxy in $dir did not start: $(cat "$dir/err")"
}

head -c 2048 /dev/urandom >"$work/image.bin"

# --- The line breaks after each command text, for every chip command. ---
# Each command, with the protocol's texts it sends (in the order of the wire).
declare -A texts=(
  [read]="Vers D1051 U12V SIZE07FF Read0000"
  [program]="Vers D1051 U12V SIZE07FF Rsig Prog0000 Read0000"
  [verify]="Vers D1051 U12V SIZE07FF Read0000"
  [blank]="Vers D1051 U12V SIZE07FF Read0000"
  [erase]="Vers D1051 U12V SIZE07FF Rsig Erase"
  [id]="Vers D1051 U12V SIZE07FF Rsig"
  [lock]="Vers D1051 U12V SIZE07FF Lock1"
  [version]="Vers D1051 U12V SIZE07FF"
)
# One case in a folder of its own, so that two run side by side; its failures go to a file.
break_case() {  # break_case COMMAND TEXT MODE N
  local command=$1 text=$2 mode=$3 n=$4
  local dir=$work/break-$n
  mkdir -p "$dir"
  local out=$dir/sim.out sim_pid board proxy_pid line rc
  "$sim" --log "$dir/wire" >"$out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 200); do board=$(head -n 1 "$out" 2>/dev/null); [ -n "$board" ] && break; sleep 0.02; done
  python3 "$proxy_script" "$board" "$mode" "$text\\n" "$dir" >"$dir/proxy.out" 2>"$dir/proxy.err" &
  proxy_pid=$!
  for _ in $(seq 200); do line=$(head -n 1 "$dir/proxy.out" 2>/dev/null); [ -n "$line" ] && break; sleep 0.02; done
  local args=() lock=()
  case $command in
    read) args=("$dir/out.bin") ;;
    program | verify) args=("$work/image.bin") ;;
    lock) lock=(-l 1) ;;
  esac
  local what="$mode after $text: $command"
  {
    # After the break every read costs a time-out: a short one; the run fails whatever it is.
    "$cli" --timeout 50 -p "$line" -d AT89C2051 "${lock[@]}" "$command" "${args[@]}" \
      >"$dir/stdout" 2>"$dir/stderr"
    rc=$?
    [ "$rc" -eq 1 ] || echo "FAIL: $what: exit $rc, expected 1; $(tr '\n' '|' <"$dir/stderr")"
    if grep -qxE "Device (Erase|LockBit|Verify|Blank|Programed|Program DATA and LockBit) OK|Chip read OK" \
      "$dir/stderr" || [ -s "$dir/stdout" ]; then
      echo "FAIL: $what reported a success: $(tr '\n' '|' <"$dir/stderr")"
    fi
    [ -e "$dir/out.bin" ] && echo "FAIL: $what: read left its file"
    if [ "$mode" = silent ] && grep -qaE "Erase|Prog0000|Lock[0-9]" "$dir/after" 2>/dev/null; then
      echo "FAIL: $what: wrote after the break: $(tr -c '[:print:]' '.' <"$dir/after" | head -c 200)"
    fi
    kill "$proxy_pid" 2>/dev/null
    wait "$proxy_pid" 2>/dev/null
    # The board answers the next command, straight on its own line.
    "$cli" -p "$board" -d AT89C2051 id >"$dir/next.out" 2>"$dir/next.err" ||
      echo "FAIL: $what: the board does not answer next: $(tr '\n' '|' <"$dir/next.err")"
  } >"$dir/failures"
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
}
runs=0
pending=()
for command in read program verify blank erase id lock version; do
  for text in ${texts[$command]}; do
    for mode in hangup silent; do
      runs=$((runs + 1))
      break_case "$command" "$text" "$mode" "$runs" &
      pending+=($!)
      if [ ${#pending[@]} -ge 2 ]; then
        wait "${pending[@]}"
        pending=()
      fi
    done
  done
done
[ ${#pending[@]} -gt 0 ] && wait "${pending[@]}"
for n in $(seq "$runs"); do
  while IFS= read -r line; do fail "${line#FAIL: }"; done <"$work/break-$n/failures"
done
echo "line breaks: $runs runs"

# Runs the command line through the proxy of DIR (at LINE), sends Ctrl+C once the proxy holds
# the board's answers, then lets them go; sets rc. stop_when_held DIR cli arguments...
stop_when_held() {
  local dir=$1 cli_pid
  shift
  "$cli" --timeout 10000 -p "$LINE" "$@" >"$dir/stdout" 2>"$dir/stderr" &
  cli_pid=$!
  for _ in $(seq 400); do [ -e "$dir/held" ] && break; sleep 0.05; done
  kill -INT "$cli_pid"
  touch "$dir/release"
  wait "$cli_pid"
  rc=$?
}

# --- A stop at a step boundary: the signature is held back until the signal has come. ---
for command in program erase lock; do
  case_dir=$work/stop-$command
  start_sim "stop-$command" --log "$work/stop-$command.wire" --memory "$work/stop-$command.flash"
  board=$PTY
  start_proxy "$case_dir" "$board" hold "Vers\\n"
  args=()
  [ "$command" = program ] && args=(-e)
  [ "$command" = lock ] && args=(-l 2)
  target=()
  [ "$command" = program ] && target=("$work/image.bin")
  stop_when_held "$case_dir" -d AT89C2051 "${args[@]}" "$command" "${target[@]}"
  [ "$rc" -eq 130 ] || fail "stop during the connection of $command: exit $rc; $(tr '\n' '|' <"$case_dir/stderr")"
  grep -q "interrupted: nothing was written" "$case_dir/stderr" ||
    fail "stop during $command: note: $(tr '\n' '|' <"$case_dir/stderr")"
  grep -q "only partly" "$case_dir/stderr" && fail "stop during $command: a partly-written note"
  grep -qaE "Erase|Prog0000|Lock[0-9]" "$work/stop-$command.wire" && fail "stop during $command reached the chip"
  [ -e "$work/stop-$command.flash" ] && fail "stop during $command changed the flash"
  kill "$PROXY" 2>/dev/null
done

# --- A stop ends a wait for a silent board at once, however long the read time-out. ---
start_sim silent-stop --fault silent --log "$work/silent-stop.wire"
"$real_cli" --timeout 60000 -p "$PTY" -d AT89C2051 id >"$work/stdout" 2>"$work/stderr" &
pid=$!
for _ in $(seq 400); do [ -s "$work/silent-stop.wire" ] && break; sleep 0.05; done
stopped_at=$(date +%s)
stop_and_wait "$pid" TERM "a wait for a silent board"
[ "$rc" -eq 143 ] || fail "stop while waiting: exit $rc; $(tr '\n' '|' <"$work/stderr")"
[ $(($(date +%s) - stopped_at)) -le 5 ] || fail "stop while waiting took $(($(date +%s) - stopped_at)) s"
grep -q "interrupted: nothing was written" "$work/stderr" || fail "stop while waiting: $(tr '\n' '|' <"$work/stderr")"
# Without a stop, a silent board costs its first silence, then the protocol's 50 ms per read.
start=$(date +%s)
expect 1 "a silent board with a long time-out" -- "$real_cli" --timeout 5000 -p "$PTY" -d AT89C2051 id
[ $(($(date +%s) - start)) -le 20 ] || fail "a silent board took $(($(date +%s) - start)) s"

# --- A stop before the lock write of a verified program says what is true of the chip. ---
case_dir=$work/stop-before-lock
start_sim stop-before-lock --log "$work/stop-before-lock.wire"
# The third connection of program -l (signature, program, verify, lock): held at its "Vers".
start_proxy "$case_dir" "$PTY" hold "Vers\\n" 7
stop_when_held "$case_dir" -d AT89C2051 -l 1 program "$work/image.bin"
[ "$rc" -eq 130 ] || fail "stop before the lock: exit $rc"
grep -q "programmed and verified, but its lock bits are not set" "$case_dir/stderr" ||
  fail "stop before the lock: $(tr '\n' '|' <"$case_dir/stderr")"
grep -qa "Lock1" "$work/stop-before-lock.wire" && fail "stop before the lock reached the chip"
kill "$PROXY" 2>/dev/null

# --- A board left inside a programming stream is brought back, and nothing is written then. ---
head -c 8192 /dev/urandom >"$work/8k.bin"
kill_inside() {  # kill_inside STREAM-COMMAND cli arguments...: kill -9 once the stream runs
  local stream=$1
  shift
  : >"$work/stuck.wire"
  "$cli" -p "$PTY" -d AT89C52 "$@" >/dev/null 2>&1 &
  local pid=$!
  wait_for_wire "$work/stuck.wire" "$stream" 1 64  # well inside the stream
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
}
# The flash holds the image up to where the run stopped, and erased bytes after it.
flash_is_image_then_erased() {  # flash_is_image_then_erased IMAGE READ-BACK
  python3 - "$1" "$2" <<'PY'
import sys
image, chip = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()[:8192]
n = 0
while n < len(image) and chip[n] == image[n]:
    n += 1
bad = [a for a in range(n, len(chip)) if chip[a] != 0xFF]
if bad:
    print("image up to 0x%X, then 0x%02X at 0x%X" % (n, chip[bad[0]], bad[0]))
    sys.exit(1)
PY
}
# Against this emulator, and against a firmware whose escape never lapses and that collects
# every byte at rest into a command.
for firmware in default strict; do
  choice=()
  [ "$firmware" = strict ] && choice=(--firmware strict)
  start_sim "stuck-$firmware" --log "$work/stuck.wire" --line-timing --memory "$work/stuck-$firmware.flash" \
    "${choice[@]}"
  kill_inside Prog0000 -F program "$work/8k.bin"
  expect 0 "id after a program was killed mid-stream" -- "$cli" -p "$PTY" -d AT89C52 id
  expect 0 "read after a program was killed mid-stream" -- "$cli" -p "$PTY" -d AT89C52 read "$work/after-kill.bin"
  flash_is_image_then_erased "$work/8k.bin" "$work/after-kill.bin" || fail "$firmware: a byte nobody asked for"
  expect 0 "the next command needs no recovery" -- "$cli" -p "$PTY" -d AT89C52 id
  grep -q "programming stream" "$work/stderr" && fail "$firmware: a second recovery"
  # A read stream left open ends at the first resynchronising line feed: nothing to bring back.
  kill_inside Read0000 read "$work/killed.bin"
  expect 0 "id after a read was killed mid-stream" -- "$cli" -p "$PTY" -d AT89C52 id
  grep -q "programming stream" "$work/stderr" && fail "$firmware: a read stream taken for a programming stream"
done

# --- The production log is part of the run. ---
start_sim log --log "$work/log.wire"
logsim=$PTY
mkfifo "$work/log.fifo"
mkdir "$work/logdir"
for bad in /dev/full "$work/logdir" "$work/log.fifo" "$work/no/such/folder/run.csv"; do
  expect 2 "log $bad" -- timeout 20 "$cli" --log "$bad" -p "$logsim" -d AT89C2051 id
  grep -q "cannot use the log" "$work/stderr" || fail "log $bad: $(cat "$work/stderr")"
done
[ -s "$work/log.wire" ] && fail "a run with an unusable log reached the board"
# A write that fails part-way through the run (the file-size limit, as a full disk would):
# the run stops after the chip, with exit 1, and no torn row is left.
printf '%*s' 900 '' | tr ' ' x >"$work/limited.csv"
printf '\n' >>"$work/limited.csv"
(ulimit -f 1 && exec "$cli" --repeat --log "$work/limited.csv" -p "$logsim" -d AT89C2051 id \
  <<<$'\n\n\n\n\n\n\n\n\n\n') >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "a failed log write: exit $rc"
grep -q "cannot write the log: .*; the run stops here" "$work/stderr" || fail "failed log write: $(cat "$work/stderr")"
[ "$(tail -c 1 "$work/limited.csv" | od -An -c | tr -d ' ')" = '\n' ] || fail "a torn row was left"
# A log refused before the first chip (its header does not fit under the limit) leaves no file.
(ulimit -f 0 && exec "$cli" --log "$work/refused.csv" -p "$logsim" -d AT89C2051 id) \
  >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 2 ] || fail "a refused log: exit $rc"
[ -e "$work/refused.csv" ] && fail "a refused log left an empty file"
# Fields quoted as CSV requires (a port name with a carriage return); one header for two runs
# that start a new log at once.
ln -s "$logsim" "$work/port"$'\r'"name"
start_sim log2
"$cli" --log "$work/shared.csv" -p "$work/port"$'\r'"name" -d AT89C2051 id >/dev/null 2>&1 &
first=$!
"$cli" --log "$work/shared.csv" -p "$PTY" -d AT89C2051 id >/dev/null 2>&1
wait "$first"
[ "$(grep -c '^time,' "$work/shared.csv")" -eq 1 ] || fail "header count: $(cat "$work/shared.csv")"
grep -q $',"'"$work/port"$'\r'"name\"," "$work/shared.csv" || fail "CR in a field not quoted: $(cat -A "$work/shared.csv")"

# --- Stored settings that contradict themselves, and a disabled stored chip. ---
mkdir -p "$XDG_CONFIG_HOME/Vantorelle"
start_sim stored --log "$work/stored.wire"
for case in '"DEVICE"="AT89C2051"|dword:00000065|disagrees' '"DEVICE"="AT89C55WD"|dword:00000069|disabled'; do
  IFS='|' read -r device tag why <<<"$case"
  printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel]\n"Epr_eep"=dword:00000027\n"Epr_DeviceID"=%s\n%s\n' \
    "$tag" "$device" >"$XDG_CONFIG_HOME/Vantorelle/Ostrel.reg"
  expect 2 "stored settings: $why" -- "$cli" -p "$PTY" program "$work/image.bin"
  grep -q "$why" "$work/stderr" && grep -q "choose the chip with -d NAME" "$work/stderr" ||
    fail "stored settings $why: $(cat "$work/stderr")"
done
rm -r "$XDG_CONFIG_HOME/Vantorelle"
[ -s "$work/stored.wire" ] && fail "contradicting settings reached the board"

# --- One device under two names. ---
ln -s "$PTY" "$work/same-board"
expect 2 "a port given twice" -- "$cli" -p "$PTY" -p "$PTY" -d AT89C2051 id
expect 2 "one device under two names" -- "$cli" -p "$PTY" -p "$work/same-board" -d AT89C2051 id
grep -q "are the same device" "$work/stderr" || fail "same device: $(cat "$work/stderr")"
[ -s "$work/stored.wire" ] && fail "a doubled port reached the board"

# --- The smaller ones. ---
long=$work/$(printf 'n%.0s' $(seq 300)).bin
expect 1 "a name too long" -- "$cli" -p "$PTY" -d AT89C2051 read "$long"
grep -q "File name too long" "$work/stderr" || fail "long name reason: $(cat "$work/stderr")"
grep -q "old file is kept" "$work/stderr" && fail "long name: an old file that never was"
printf '\n stop\n Quit \n' >"$work/answers"
expect 0 "the prompt" -- "$cli" --repeat -p "$PTY" -d AT89C2051 id <"$work/answers"
[ "$(grep -c "insert the next chip" "$work/stderr")" -eq 3 ] || fail "prompt: $(cat "$work/stderr")"
grep -q "press Enter for the next chip, or q to stop" "$work/stderr" || fail "prompt asks again"
cp "$work/image.bin" "$work/-dash.bin"
expect 0 "-- ends the options" -- sh -c 'cd "$1" && exec "$2" -d AT89C2051 -- convert -dash.bin out.bin' \
  sh "$work" "$cli"
cmp -s "$work/out.bin" "$work/image.bin" || fail "-- ends the options: content"
: >"$work/empty.bin"
: >"$work/stored.wire"
expect 1 "an empty image" -- "$cli" -p "$PTY" -d AT89C2051 program "$work/empty.bin"
grep -qx "Please load some information to program" "$work/stderr" || fail "empty image: $(cat "$work/stderr")"
# An empty binary converts to nothing and sums to nothing, also with a chip chosen.
for command in "convert $work/empty.bin $work/empty.hex" "checksum $work/empty.bin"; do
  # shellcheck disable=SC2086
  expect 1 "empty image: $command" -- "$cli" -d AT89C2051 $command
  grep -q "empty.bin is empty: it holds no data" "$work/stderr" || fail "empty $command: $(cat "$work/stderr")"
done
[ -e "$work/empty.hex" ] && fail "an empty image was converted"
# A file of Intel HEX and S-record lines: the S-record pass that wins loads its own data alone,
# and says what it passed over.
printf ':0400100005060708D2\nS107000001020304EE\n' >"$work/mixed.hex"
expect 0 "mixed records" -- "$cli" convert "$work/mixed.hex" "$work/mixed.bin"
[ "$(od -An -tx1 "$work/mixed.bin" | tr -d ' \n')" = 01020304 ] || fail "mixed records: $(od -An -tx1 "$work/mixed.bin")"
grep -q "1 line with no S-record was passed over" "$work/stderr" || fail "mixed records: $(cat "$work/stderr")"
printf 'S1051000AABB85\nS9030000FC\n' >"$work/past.s19"
expect 1 "-s with nothing inside the chip" -- "$cli" -s -p "$PTY" -d AT89C2051 program "$work/past.s19"
grep -q "holds no data inside the AT89C2051's 2048 bytes" "$work/stderr" || fail "-s past: $(cat "$work/stderr")"
[ -s "$work/stored.wire" ] && fail "a refused image reached the board"

[ "$failures" -eq 0 ] && echo "trust checks passed"
exit $((failures > 0))
