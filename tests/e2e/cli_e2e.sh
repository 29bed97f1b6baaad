#!/usr/bin/env bash
# End to end: vantorelle-cli over the real serial path against vantorelle-board-sim on a
# pseudo-terminal, every command, the usage errors and exit codes, and a convert matrix
# checked against srec_cat.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/../e2e/lib.sh"

start_sim good --memory "$work/flash.bin" --log "$work/wire.log"
good=$PTY
head -c 4096 /dev/urandom >"$work/image.bin"

expect 0 "devices" -- "$cli" devices
grep -q "^NAME *SIGNATURE *FLASH *LOCK *PACKAGE$" "$work/stdout" || fail "devices header: $(head -n 1 "$work/stdout")"
grep -q "^AT89C2051 *1E 21 *2048 *1\.\.2 *DIP-20$" "$work/stdout" || fail "devices table: $(cat "$work/stdout")"
grep -q "^AT89S8252 *1E 72 *10240 *1\.\.3 *DIP-40$" "$work/stdout" || fail "devices table: $(cat "$work/stdout")"
# The system's serial ports: a table (this machine may have none), or JSON.
expect 0 "ports" -- "$cli" ports
head -n 1 "$work/stdout" | grep -q "^PORT *DEVICE$" || fail "ports header: $(head -n 1 "$work/stdout")"
expect 0 "ports --json" -- "$cli" --json ports
python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert o["operation"] == "ports" and o["ok"] and all(set(p) == {"path","description","usb","maker","product","serial","by_id"} for p in o["ports"])' \
  "$work/stdout" || fail "ports --json: $(cat "$work/stdout")"
expect 0 "help" -- "$cli" --help
expect 0 "version option" -- "$cli" -V
# With a command, -V is no version request (to avrdude users it means "do not verify"): nothing
# runs and the status says so.
expect 2 "version with a command" -- "$cli" -p "$good" -d AT89C2051 -V program "$work/image.bin"
grep -q "runs nothing" "$work/stderr" || fail "version with a command: $(cat "$work/stderr")"
! grep -q "Prog0000" "$work/wire.log" 2>/dev/null || fail "-V with program reached the board"
# A binary larger than the buffer is not cut silently; a file whose read fails is an error.
head -c 200000 /dev/zero >"$work/big.bin"
expect 1 "convert past the buffer" -- "$cli" convert "$work/big.bin" "$work/big.hex"
grep -q "200000 bytes, more than the 131072" "$work/stderr" || fail "convert past the buffer text"
[ ! -e "$work/big.hex" ] || fail "convert past the buffer wrote a file"
expect 1 "checksum of an unreadable file" -- "$cli" -d AT89C51 checksum /proc/self/mem
grep -q "Error reading file" "$work/stderr" || fail "read error text: $(cat "$work/stderr")"
expect 1 "convert of an unreadable file" -- "$cli" -i hex convert /proc/self/mem "$work/mem.bin"
[ ! -e "$work/mem.bin" ] || fail "convert of an unreadable file wrote a file"
expect 2 "no command" -- "$cli"
grep -q "^usage: vantorelle-cli" "$work/stderr" || fail "usage line"
expect 2 "unknown command" -- "$cli" frobnicate
expect 2 "unknown option" -- "$cli" --frob blank
grep -q "unknown option --frob" "$work/stderr" || fail "unknown option text: $(cat "$work/stderr")"
# The habits of avrdude's users get a hint on the second line, and nothing runs.
hints=(
  '-P /dev/ttyUSB0 read x.bin|hint: the board'"'"'s port is -p here: -p /dev/ttyUSB0'
  '-P/dev/ttyACM0 id|hint: the board'"'"'s port is -p here: -p /dev/ttyACM0'
  '-c usbasp read x.bin|hint: there is no programmer type to choose: vantorelle-cli drives the Vantorelle board alone; give its port with -p and the chip with -d'
  '-U flash:w:fw.hex:i|hint: there is no -U here: use vantorelle-cli -p PORT -d CHIP -i hex program fw.hex'
  '-U flash:r:out.bin:r|hint: there is no -U here: use vantorelle-cli -p PORT -d CHIP -f bin read out.bin'
  '-U flash:v:fw.hex|hint: there is no -U here: use vantorelle-cli -p PORT -d CHIP verify fw.hex'
  '-U eeprom:w:data.eep|hint: these chips have flash and lock bits only; the lock bits are set with -l N lock'
)
for row in "${hints[@]}"; do
  IFS='|' read -r args hint <<<"$row"
  # shellcheck disable=SC2086 # the arguments are split as a shell would split them
  expect 2 "hint for $args" -- "$real_cli" $args
  [ "$(sed -n 2p "$work/stderr")" = "$hint" ] || fail "hint for $args: $(tr '\n' '|' <"$work/stderr")"
done
expect 1 "a chip given as the port" -- "$real_cli" -p AT89C2051 -d AT89C2051 id
grep -qxF "hint: AT89C2051 is a chip: give it with -d AT89C2051, and the board's port with -p (vantorelle-cli ports lists them)" \
  "$work/stderr" || fail "a chip given as the port: $(tr '\n' '|' <"$work/stderr")"
expect 2 "a chip given as the port, no -d" -- "$real_cli" -p AT89C2051 id
grep -qxF "hint: AT89C2051 is a chip: give it with -d AT89C2051, and the board's port with -p (vantorelle-cli ports lists them)" \
  "$work/stderr" || fail "a chip given as the port, no -d: $(tr '\n' '|' <"$work/stderr")"
expect 2 "unknown short option" -- "$cli" -Z blank
expect 2 "missing value" -- "$cli" blank -d
grep -q "option -d needs a value" "$work/stderr" || fail "missing value text: $(cat "$work/stderr")"
expect 2 "bad lock mode" -- "$cli" -l 4 -d AT89C51 lock
expect 2 "disabled device" -- "$cli" -d at89c55wd blank
expect 2 "missing argument" -- "$cli" -d AT89C51 read
expect 2 "bad format" -- "$cli" -d AT89C51 -f elf convert a b
expect 2 "no device" -- "$cli" -p "$good" blank
grep -qx "Please select a Device Type" "$work/stderr" || fail "no device message"
grep -q "vantorelle-cli devices" "$work/stderr" || fail "no device hint"
expect 2 "lock without a mode" -- "$cli" -p "$good" -d AT89C51 lock
expect 2 "lock mode 0" -- "$cli" -p "$good" -d AT89C51 -l 0 lock
expect 2 "lock mode 3 on a 20-pin chip" -- "$cli" -p "$good" -d AT89C2051 -l 3 lock
expect 2 "program -l 3 on a 20-pin chip" -- "$cli" -p "$good" -d AT89C4051 -l 3 program "$work/image.bin"
! grep -q "Lock" "$work/wire.log" 2>/dev/null || fail "a refused lock reached the board"

expect 0 "erase" -- "$cli" -p "$good" -d AT89C51 erase
grep -qx "Device Erase OK" "$work/stderr" || fail "erase message"
expect 0 "blank" -- "$cli" -p "$good" -d AT89C51 blank
expect 0 "program" -- "$cli" -p "$good" -d AT89C51 program "$work/image.bin"
# The command line words its closing line from what the run did, not the window's text,
# which names the lock bits whether or not they were written.
tail -n 1 "$work/stderr" | grep -qx "Chip programmed and verified (4096 bytes)" ||
  fail "program message: $(tail -n 1 "$work/stderr")"
cmp -n 4096 "$work/image.bin" "$work/flash.bin" || fail "flash file after program"
expect 0 "verify" -- "$cli" -p "$good" -d AT89C51 verify "$work/image.bin"
grep -qx "Device Verify OK" "$work/stderr" || fail "verify message"
expect 0 "read" -- "$cli" -p "$good" -d at89c51 read "$work/back.hex"
srec_cat "$work/back.hex" -intel -o "$work/back.bin" -binary && cmp "$work/back.bin" "$work/image.bin" ||
  fail "read back differs"
expect 1 "blank after program" -- "$cli" -p "$good" -d AT89C51 blank
grep -qx "Device not Blank" "$work/stderr" || fail "not blank message"
printf '\x00' | dd of="$work/other.bin" bs=1 count=1 2>/dev/null
# The byte at 0x234 is changed to its complement, which always differs from the chip's.
chip=$(od -An -tx1 -j $((0x234)) -N1 "$work/image.bin" | tr -d ' ' | tr a-f A-F)
changed=$(printf '%02X' $((0x$chip ^ 0xFF)))
cp "$work/image.bin" "$work/changed.bin"
printf "\\x$changed" | dd of="$work/changed.bin" bs=1 seek=$((0x234)) conv=notrunc 2>/dev/null
expect 1 "verify mismatch" -- "$cli" -p "$good" -d AT89C51 verify "$work/changed.bin"
grep -qx " Error at 0x000234  Chip = 0x$chip  buffer = 0x$changed" "$work/stderr" ||
  fail "mismatch text: $(cat "$work/stderr")"
expect 0 "id" -- "$cli" -p "$good" -d AT89C2051 id
printf ' 0x1E\t ATMEL\n 0x21\t AT89C2051\n' | cmp -s - "$work/stdout" || fail "id output: $(cat "$work/stdout")"
expect 0 "lock mode 2" -- "$cli" -p "$good" -d AT89C51 -l 2 lock
grep -qx "Device LockBit OK" "$work/stderr" || fail "lock message"
grep -q "Lock2" "$work/wire.log" || fail "lock command on the wire"
expect 0 "version" -- "$cli" -p "$good" -d AT89C51 version
grep -qx "000105" "$work/stdout" || fail "version text"
expect 0 "checksum" -- "$cli" -d AT89C51 checksum "$work/image.bin"
expect 0 "checksum crc" -- "$cli" -d AT89C51 checksum --crc "$work/image.bin"
grep -qx "0x[0-9A-F]\{8\}" "$work/stdout" || fail "crc text: $(cat "$work/stdout")"
expect 2 "unknown device" -- "$cli" -d AT89C9999 blank
grep -q "the chips are: AT89C51 AT89C52 AT89S8252 AT89S53 AT89C1051 AT89C1051U AT89C2051 AT89C4051 (or auto)" \
  "$work/stderr" || fail "unknown device names the chips: $(cat "$work/stderr")"
expect 1 "open failure" -- "$cli" -p /dev/does-not-exist -d AT89C51 blank
grep -qx "Can not Open port /dev/does-not-exist" "$work/stderr" || fail "open failure message"
grep -qx "vantorelle-cli: cannot open /dev/does-not-exist: No such file or directory" "$work/stderr" ||
  fail "open failure reason: $(cat "$work/stderr")"
if [ "$(id -u)" -eq 0 ]; then  # the terminal belongs to root: another user is refused
  expect 1 "permission denied" -- "$(dirname "$0")/as_user.sh" "$real_cli" -p "$good" -d AT89C51 blank
  grep -q "$good: Permission denied (add your user to the dialout group" "$work/stderr" ||
    fail "permission hint: $(cat "$work/stderr")"
fi
expect 1 "bare device name" -- "$cli" -p vantorelle-nonesuch -d AT89C51 blank
grep -q "cannot open /dev/vantorelle-nonesuch:" "$work/stderr" || fail "bare name is under /dev"
# A port another program holds (a read at the real line rate takes seconds).
start_sim held --line-timing --log "$work/held.log"
"$cli" -p "$PTY" -d AT89S53 read "$work/held.bin" 2>/dev/null &
holder=$!
wait_for_wire "$work/held.log" Read0000
expect 1 "busy port" -- "$cli" -p "$PTY" -d AT89C51 blank
grep -q "in use by another program" "$work/stderr" || fail "busy port reason: $(cat "$work/stderr")"
kill -INT "$holder"
wait "$holder"

start_sim silent --fault silent
expect 1 "silent board" -- "$cli" --timeout 50 -p "$PTY" -d AT89C51 blank
grep -qx " checksum error Korvo" "$work/stderr" || fail "silent board message"
grep -qx "vantorelle-cli: no answer from the board on $PTY: it may be the wrong port, or the board has no power, or no cable" \
  "$work/stderr" || fail "silent board hint: $(cat "$work/stderr")"
# Without -p, the hint says which port was used and how to name the board's.
expect 1 "silent board without -p" -- env VANTORELLE_COM1="$PTY" "$cli" --timeout 50 -d AT89C51 blank
grep -q "; no -p was given, so COM1 ($PTY) was used: name the board's port, for example -p /dev/ttyUSB0" \
  "$work/stderr" || fail "silent board without -p: $(cat "$work/stderr")"
expect 1 "missing port without -p" -- env VANTORELLE_COM1=/dev/does-not-exist "$cli" -d AT89C51 blank
grep -q "cannot open /dev/does-not-exist: .*; no -p was given, so COM1 was used" \
  "$work/stderr" || fail "missing port without -p: $(cat "$work/stderr")"
start_sim late --fault late-verdict=$((generous_timeout + 1000))
expect 1 "erase without verdict" -- "$cli" -p "$PTY" -d AT89C51 erase
grep -q "no erase verdict came from the board" "$work/stderr" || fail "no verdict: $(cat "$work/stderr")"
start_sim erasefail --fault erase-fail
expect 1 "erase fail" -- "$cli" -p "$PTY" -d AT89C51 erase
grep -qx "Device Erase Fail" "$work/stderr" || fail "erase fail message"
start_sim refuse --fault refuse-byte=16
expect 1 "refused byte" -- "$cli" -p "$PTY" -d AT89C51 program "$work/image.bin"
start_sim locking
expect 0 "program and lock" -- "$cli" -p "$PTY" -d AT89C51 -e -l 2 program "$work/image.bin"
tail -n 2 "$work/stderr" | tr '\n' '|' |
  grep -qx "Device LockBit OK|Chip programmed, verified and locked with mode 2 (4096 bytes)|" ||
  fail "program and lock message: $(tail -n 2 "$work/stderr")"
start_sim notready --fault not-ready
expect 1 "not ready" -- "$cli" -p "$PTY" -d AT89C51 id
grep -qx " Can not Communicate Vantorelle board" "$work/stderr" || fail "not ready message"
expect 2 "simulator usage" -- "$sim" --fault nonsense

# Ctrl+C cancels through the cancel flag; the board still gets the closing line feeds.
start_sim slow --line-timing --log "$work/slow.log"
"$cli" -p "$PTY" -d AT89S53 read "$work/cancel.bin" >"$work/stdout" 2>"$work/stderr" &
cli_pid=$!
wait_for_wire "$work/slow.log" Read0000 1 20  # inside the stream: twenty bytes acknowledged
kill -INT "$cli_pid"
wait "$cli_pid"
rc=$?
[ "$rc" -eq 130 ] || fail "interrupted read exit $rc"
grep -qx "Process Cancelled" "$work/stderr" || fail "cancel message: $(cat "$work/stderr")"
[ "$(tail -c 5 "$work/slow.log" | od -An -tx1 | tr -d ' \n')" = "0a0a0a0a0a" ] || fail "closing line feeds"
[ -e "$work/cancel.bin" ] && fail "a cancelled read left its file"
# SIGTERM and SIGHUP inside a programming stream: the end marker and the closing line feeds go
# out, so the next command finds the board ready.
head -c 8192 /dev/urandom >"$work/big8k.bin"
streams=0
for sig in TERM HUP; do
  "$cli" -p "$PTY" -d AT89C52 program "$work/big8k.bin" >"$work/stdout" 2>"$work/stderr" &
  cli_pid=$!
  streams=$((streams + 1))
  wait_for_wire "$work/slow.log" Prog0000 "$streams" 100  # a hundred data bytes into the stream
  kill -"$sig" "$cli_pid"
  wait "$cli_pid"
  rc=$?
  [ "$rc" -eq $((128 + $(kill -l "$sig"))) ] || fail "program stopped by SIG$sig: exit $rc"
  grep -q "only partly written" "$work/stderr" || fail "partly written note after SIG$sig"
  expect 0 "id after SIG$sig" -- "$cli" -p "$PTY" -d AT89C52 id
done

# Convert matrix: every input format to every output format, checked against srec_cat.
head -c 8192 /dev/urandom >"$work/m.bin"
srec_cat "$work/m.bin" -binary -o "$work/m.hex" -intel
srec_cat "$work/m.bin" -binary -o "$work/m.s19" -motorola
cp "$work/m.bin" "$work/m.rom"
for in in m.bin m.hex m.s19 m.rom; do
  for fmt in bin hex srec rom; do
    out="$work/out-$in-$fmt"
    expect 0 "convert $in $fmt" -- "$cli" -d AT89C52 -f "$fmt" convert "$work/$in" "$out"
    case $fmt in  # written under exactly the name given
      hex) srec_cat "$out" -intel -o "$out.cmp" -binary ;;
      srec) srec_cat "$out" -motorola -o "$out.cmp" -binary 2>/dev/null ;;
      bin | rom) cp "$out" "$out.cmp" ;;
    esac
    cmp -s "$out.cmp" "$work/m.bin" || fail "convert $in to $fmt"
  done
done
expect 1 "convert of a bad file" -- "$cli" -d AT89C52 convert "$work/missing.hex" "$work/y.bin"
grep -qx "vantorelle-cli: $work/missing.hex: No such file or directory" "$work/stderr" ||
  fail "missing file reason: $(cat "$work/stderr")"
[ -e "$work/y.bin" ] && fail "a failed convert left its output"
printf ':0100000011EE\n:01000100ZZ\n' >"$work/bad2.hex"
expect 1 "malformed record" -- "$cli" -d AT89C52 checksum "$work/bad2.hex"
grep -qx "vantorelle-cli: $work/bad2.hex: line 2" "$work/stderr" || fail "line number: $(cat "$work/stderr")"

# The hand-over between the record loaders is a success both ways.
srec_cat "$work/m.bin" -binary -o "$work/sr.hex" -motorola
expect 0 "S-records in a .hex file" -- "$cli" -d AT89C52 convert "$work/sr.hex" "$work/sr.bin"
cmp -s "$work/sr.bin" "$work/m.bin" || fail "S-records in a .hex file: content"
printf 'S1ZZ:0100000011EE\n' >"$work/ih.s19"
expect 0 "HEX record in a .s19 file" -- "$cli" -d AT89C52 checksum "$work/ih.s19"

# Inputs that are not regular files are refused at once.
mkfifo "$work/fifo.hex"
ln -s /dev/zero "$work/zero.s19"
for f in fifo.hex zero.s19; do
  expect 1 "input $f" -- timeout 10 "$cli" -d AT89C52 checksum "$work/$f"
  grep -qx "Error opening file" "$work/stderr" || fail "input $f message"
done
# A settings file that is a FIFO or far too large: defaults and one warning line.
mkdir -p "$XDG_CONFIG_HOME/Vantorelle"
mkfifo "$XDG_CONFIG_HOME/Vantorelle/Ostrel.reg"
expect 0 "settings FIFO" -- timeout 10 "$cli" -d AT89C52 checksum "$work/m.bin"
grep -q "Ostrel.reg: not a regular file; default settings are used" "$work/stderr" ||
  fail "settings FIFO warning: $(cat "$work/stderr")"
rm "$XDG_CONFIG_HOME/Vantorelle/Ostrel.reg"
head -c 3000000 /dev/zero | tr '\0' ';' >"$XDG_CONFIG_HOME/Vantorelle/Ostrel.reg"
expect 0 "settings too large" -- "$cli" -d AT89C52 checksum "$work/m.bin"
grep -q "larger than 1 MiB" "$work/stderr" || fail "settings size warning"
rm -r "$XDG_CONFIG_HOME/Vantorelle"

# An image larger than the chip: program and verify refuse with nothing sent, -s goes on,
# convert warns.
start_sim size --log "$work/size.log"
head -c 50000 /dev/urandom >"$work/50k.bin"
expect 1 "program too large" -- "$cli" -p "$PTY" -d AT89C2051 program "$work/50k.bin"
grep -q "holds data up to 0xC34F (50000 bytes), past the AT89C2051's 2048 bytes" "$work/stderr" ||
  fail "size refusal text: $(cat "$work/stderr")"
[ -s "$work/size.log" ] && fail "a refused program sent something to the board"
expect 1 "verify too large" -- "$cli" -p "$PTY" -d AT89C2051 verify "$work/50k.bin"
expect 0 "erase before -s" -- "$cli" -p "$PTY" -d AT89C2051 erase
expect 0 "program -s" -- "$cli" -s -p "$PTY" -d AT89C2051 program "$work/50k.bin"
expect 0 "convert too large warns" -- "$cli" -d AT89C2051 convert "$work/50k.bin" "$work/2k.bin"
grep -q "warning: .*only the first 2048 bytes are written" "$work/stderr" || fail "convert warning"

# Progress on a terminal (script gives the program one): the last frame shows 100 % and the
# full count for every operation, and a summary line stays; TERM=dumb gets no escapes.
start_sim progress
for command in "blank" "program $work/image.bin" "verify $work/image.bin" "read $work/p.bin"; do
  TERM=xterm script -qfec "$real_cli --timeout 2000 -p $PTY -d AT89C51 $command" /dev/null >"$work/tty.out" 2>&1
  tr '\r' '\n' <"$work/tty.out" | grep -q "100%  4096/4096 bytes" || fail "last frame of $command"
  grep -q ": 4096 bytes in [0-9.]* s" "$work/tty.out" || fail "summary line of $command: $(tr '\r\033' '|~' <"$work/tty.out")"
done
TERM=dumb script -qfec "$real_cli --timeout 2000 -p $PTY -d AT89C51 read $work/p.bin" /dev/null >"$work/tty.out" 2>&1
grep -q $'\033' "$work/tty.out" && fail "escape sequences for TERM=dumb"

# "-" is standard input and standard output; /dev/stdout and pipes are written as they are.
start_sim streams --memory "$work/streams.bin" --log "$work/streams.log"
S=$PTY
srec_cat -generate 0x100 0x180 -repeat-data 0x11 0x22 0x33 -o "$work/fw.hex" -intel
printf 'stale' >"$work/-"
(cd "$work" && "$cli" -p "$S" -d AT89C2051 -e program - <fw.hex >stdout 2>stderr) ||
  fail "program from standard input: $(cat "$work/stderr")"
srec_cat "$work/fw.hex" -intel -fill 0xFF 0 0x800 -o "$work/fw.bin" -binary
cmp -n 2048 "$work/fw.bin" "$work/streams.bin" || fail "program from standard input: flash"
[ "$(cat "$work/-")" = stale ] || fail "the file named - was touched"
(cd "$work" && "$cli" -p "$S" -d AT89C2051 read - >dump.bin 2>stderr) || fail "read to standard output"
cmp "$work/dump.bin" "$work/fw.bin" || fail "read to standard output: content"
grep -qx "Chip read OK" "$work/stderr" || fail "read -: status on standard error"
"$cli" -p "$S" -d AT89C2051 read /dev/stdout 2>/dev/null | cat >"$work/piped.bin"
cmp "$work/piped.bin" "$work/fw.bin" || fail "read /dev/stdout into a pipe"
printf 'HEAD' >"$work/appended.bin"
"$cli" -p "$S" -d AT89C2051 read /dev/stdout >>"$work/appended.bin" 2>/dev/null
[ "$(head -c 4 "$work/appended.bin")" = HEAD ] && cmp <(tail -c +5 "$work/appended.bin") "$work/fw.bin" ||
  fail "read /dev/stdout >> keeps what was there"
"$cli" -p "$S" -d AT89C2051 -f hex read - 2>/dev/null | srec_cat - -intel -o "$work/hexout.bin" -binary
cmp "$work/hexout.bin" "$work/fw.bin" || fail "read -f hex to a pipe"
for kind in hex srec bin; do
  case $kind in hex) arg=(-intel) ;; srec) arg=(-motorola) ;; bin) arg=(-binary) ;; esac
  srec_cat "$work/fw.bin" -binary -o "$work/in.$kind" "${arg[@]}"
  cat "$work/in.$kind" | "$cli" -p "$S" -d AT89C2051 verify - >"$work/stdout" 2>"$work/stderr" ||
    fail "verify $kind from standard input: $(cat "$work/stderr")"
done
printf '\x00\x01' | "$cli" -p "$S" -d AT89C2051 verify - >/dev/null 2>"$work/stderr" &&
  fail "verify of other data from standard input passed"
grep -q "Error at 0x000000" "$work/stderr" || fail "verify from standard input: mismatch report"
expect 2 "--repeat with standard input" -- "$cli" -p "$S" -d AT89C2051 --repeat program -
: >"$work/streams.log"
TERM=xterm script -qfec "$real_cli -p $S -d AT89C2051 read -" /dev/null >"$work/tty.out" 2>&1
[ $? -eq 2 ] || fail "binary to a terminal: not a usage error"
grep -q "will not write binary data to a terminal" "$work/tty.out" || fail "binary to a terminal: message"
[ -s "$work/streams.log" ] && fail "binary to a terminal: the board was touched"

# An EEP file of these chips would hold nothing: refused before the board is touched.
expect 1 "read to an EEP file" -- "$cli" -p "$S" -d AT89C2051 read "$work/backup.eep"
grep -q "leaves empty for AT89C2051.*use -f hex" "$work/stderr" || fail "EEP refusal text: $(cat "$work/stderr")"
[ -e "$work/backup.eep" ] && fail "EEP refusal wrote a file"
[ -s "$work/streams.log" ] && fail "EEP refusal touched the board"
expect 1 "convert to -f eep" -- "$cli" -d AT89C51 -f eep convert "$work/fw.hex" "$work/x.out"

# A record file without one data record holds no image: garbage that the loaders hand over,
# an S-record file of S0 and S9 only, an Intel HEX file of its end record only.
printf 'Some text\nSome more text\n' >"$work/junk.hex"
printf 'S00600004844521B\nS9030000FC\n' >"$work/header.s19"
printf ':00000001FF\n' >"$work/end.hex"
for f in junk.hex header.s19 end.hex; do
  expect 1 "convert $f" -- "$cli" -d AT89C51 convert "$work/$f" "$work/nodata.bin"
  grep -q "$f: no data record was found" "$work/stderr" || fail "$f: second line: $(cat "$work/stderr")"
  [ -e "$work/nodata.bin" ] && fail "$f: an output was written"
  expect 1 "checksum $f" -- "$cli" -d AT89C51 checksum "$work/$f"
done
expect 1 "verify junk" -- "$cli" -p "$S" -d AT89C2051 verify "$work/junk.hex"
[ -s "$work/streams.log" ] && fail "verify of a file without data touched the board"
expect 1 "junk from standard input" -- sh -c "printf 'Some\n' | \"\$0\" -d AT89C51 checksum -" "$cli"
grep -q "standard input: no data record" "$work/stderr" || fail "junk from standard input: $(cat "$work/stderr")"

# A programming run that stops at a byte says why: other data there, or a locked chip.
srec_cat -generate 0 0x10 -constant 0x0F -o "$work/ones.hex" -intel
srec_cat -generate 0 0x10 -constant 0xF0 -o "$work/other.hex" -intel
expect 0 "erase for the refusals" -- "$cli" -p "$S" -d AT89C2051 erase
expect 0 "program 0x0F" -- "$cli" -p "$S" -d AT89C2051 program "$work/ones.hex"
expect 1 "program over other data" -- "$cli" -p "$S" -d AT89C2051 program "$work/other.hex"
tail -n 1 "$work/stderr" | grep -q "held other data at 0x000000.*not blank; erase it first (program -e)" ||
  fail "not blank: second line: $(cat "$work/stderr")"
expect 0 "lock" -- "$cli" -p "$S" -d AT89C2051 -l 1 lock
expect 1 "program a locked chip" -- "$cli" -p "$S" -d AT89C2051 program "$work/ones.hex"
tail -n 1 "$work/stderr" | grep -q "did not take the byte at 0x000000: it is locked or damaged; erase it" ||
  fail "locked: second line: $(cat "$work/stderr")"

# convert without -d: HEX and S-record output holds records only where the input had data, as
# srec_cat writes them; a binary file runs from address 0 with the holes as erased flash (0xFF).
srec_cat -generate 0x100 0x180 -repeat-data 1 2 3 -generate 0x300 0x310 -constant 0x5A \
  -o "$work/holes.hex" -intel
srec_cat -generate 0x12000 0x12020 -constant 0x77 -o "$work/high.s28" -motorola -address-length=3
for case in "holes.hex 0x310" "high.s28 0x12020"; do
  read -r in high <<<"$case"
  format=-intel
  [[ $in == *.s28 ]] && format=-motorola
  expect 0 "convert $in to bin without -d" -- "$cli" convert "$work/$in" "$work/data.bin"
  srec_cat "$work/$in" $format -fill 0xFF 0 "$high" -o "$work/ref.bin" -binary
  cmp "$work/data.bin" "$work/ref.bin" || fail "convert $in to bin without -d: content"
  for out in hex s19; do
    expect 0 "convert $in to $out without -d" -- "$cli" convert "$work/$in" "$work/data.$out"
    outformat=-intel
    [ "$out" = s19 ] && outformat=-motorola
    # The same bytes at the same addresses, and no others: the gaps stay gaps.
    srec_cmp "$work/data.$out" $outformat "$work/$in" $format >/dev/null 2>&1 ||
      fail "convert $in to $out without -d: $(srec_cmp "$work/data.$out" $outformat "$work/$in" $format 2>&1 | head -n 3)"
  done
done
expect 1 "convert an empty file without -d" -- "$cli" convert /dev/null "$work/e.bin"

# --trace: every byte of every board, with its direction; what went out is exactly what each
# emulator received, and a read's bytes are the chip's.
start_sim trace1 --memory "$work/trace1.bin" --log "$work/trace1.log"
T1=$PTY
start_sim trace2 --memory "$work/trace2.bin" --log "$work/trace2.log"
T2=$PTY
expect 0 "program two boards with --trace" -- "$cli" --trace "$work/trace.txt" -p "$T1" -p "$T2" \
  -d AT89C2051 -l 1 -e program "$work/fw.hex"
for n in 1 2; do
  port=$(head -n 1 "$work/trace$n.out")
  awk -v port="$port" '$2 == port && $3 == ">" { printf "%s", $4 }' "$work/trace.txt" | xxd -r -p >"$work/sent$n"
  cmp -s "$work/sent$n" "$work/trace$n.log" || fail "--trace: the bytes sent to board $n"
  grep -q "^[0-9]*\.[0-9]\{6\} $port < 61 a$" "$work/trace.txt" || fail "--trace: received bytes of board $n"
done
cp "$work/image.bin" "$work/trace1.bin"
start_sim trace3 --memory "$work/trace1.bin"
expect 0 "read with --trace" -- "$cli" --trace "$work/read.txt" -p "$PTY" -d AT89C51 read "$work/r.bin"
received=$(awk '$3 == "<" && $4 != "--" { printf "%s", $4 }' "$work/read.txt")
[[ $received == *"$(xxd -p -u "$work/image.bin" | tr -d '\n')"* ]] || fail "--trace: a read's bytes"
head -n 1 "$work/read.txt" | grep -q "^# vantorelle-cli .* wire trace" || fail "--trace: no header line"
expect 2 "--trace into a missing folder" -- "$cli" --trace "$work/no/such/t.txt" -p "$PTY" -d AT89C51 blank
# A trace that cannot be written fails the run: at once (a full device), or when its lines go
# out (the file-size limit, as a full disk would); and it never shares standard output.
expect 2 "--trace to a full device" -- "$cli" --trace /dev/full -p "$PTY" -d AT89C51 blank
(ulimit -f 1 && exec "$cli" --trace "$work/limited.txt" -p "$PTY" -d AT89C51 read "$work/r2.bin") \
  >"$work/stdout" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 1 ] || fail "--trace past the file-size limit: exit $rc"
grep -q "cannot write the trace" "$work/stderr" || fail "--trace past the limit: $(cat "$work/stderr")"
"$cli" --trace /dev/stdout -p "$PTY" -d AT89C51 -f hex read - >"$work/mixed.out" 2>"$work/stderr"
rc=$?
[ "$rc" -eq 2 ] || fail "--trace /dev/stdout with read -: exit $rc"
[ -s "$work/mixed.out" ] && fail "--trace /dev/stdout with read - wrote to standard output"

# The usual forms: values attached to short options and after "=" for long ones, flags bundled.
start_sim forms
expect 0 "attached values" -- "$cli" "-p$PTY" -dAT89C51 --lock=1 -eF program "$work/image.bin"
expect 0 "long options with =" -- "$cli" --port="$PTY" --device=AT89C2051 --format=hex read "$work/attached.out"
head -c 1 "$work/attached.out" | grep -q ":" || fail "--format=hex did not write Intel HEX"

# --help fits an 80-column terminal.
"$cli" --help >"$work/help.txt"
awk 'length > 80 { print FILENAME ": " length ": " $0 }' "$work/help.txt" | grep . && fail "--help is wider than 80 columns"

# -q: a chip that succeeds prints nothing on standard error (its data still go to standard
# output); a failure still says what and why.
head -c 2048 /dev/urandom >"$work/quiet.bin"
start_sim quiet --memory "$work/quiet.bin"
expect 0 "quiet read" -- "$cli" -q -p "$PTY" -d AT89C2051 read "$work/quiet-read.bin"
[ -s "$work/stderr" ] && fail "-q printed on success: $(cat "$work/stderr")"
cmp -s "$work/quiet-read.bin" "$work/quiet.bin" || fail "quiet read content"
expect 0 "quiet id" -- "$cli" -q -p "$PTY" -d AT89C2051 id
[ -s "$work/stderr" ] && fail "-q id printed on standard error: $(cat "$work/stderr")"
grep -q "AT89C2051" "$work/stdout" || fail "-q id lost its result: $(cat "$work/stdout")"
expect 1 "quiet failure" -- "$cli" -q -p /dev/does-not-exist -d AT89C2051 blank
grep -qx "Can not Open port /dev/does-not-exist" "$work/stderr" &&
  grep -q "vantorelle-cli: cannot open /dev/does-not-exist" "$work/stderr" ||
  fail "-q failure lost its lines: $(cat "$work/stderr")"
# -v: the port's device and each operation's time, also where no bar is drawn.
expect 0 "verbose verify" -- "$cli" -v -p "$PTY" -d AT89C2051 verify "$work/quiet.bin"
grep -q "^port $PTY, AT89C2051, time-out [0-9]* ms$" "$work/stderr" || fail "-v port line: $(cat "$work/stderr")"
grep -q "^Verifying chip: 2048 bytes in [0-9.]* s$" "$work/stderr" || fail "-v step time: $(cat "$work/stderr")"
# An erase moves no bytes: it gets no byte count, and certainly no "stopped at".
expect 0 "verbose erase" -- "$cli" -v -p "$PTY" -d AT89C2051 erase
grep -q "stopped at\|erasing chip:" "$work/stderr" && fail "-v erase line: $(cat "$work/stderr")"

# --json: every command's standard output is JSON objects that say what happened.
json_check() {  # json_check NAME PYTHON-CONDITION-ON-o: every line one object, the last checked
  python3 - "$work/stdout" "$2" <<'PY' || fail "--json $1: $(head -c 600 "$work/stdout")"
import json, sys
lines = [l for l in open(sys.argv[1]) if l.strip()]
objs = [json.loads(l) for l in lines]
o = objs[-1]
sys.exit(0 if objs and eval(sys.argv[2]) else 1)
PY
}
head -c 2048 /dev/urandom >"$work/json-image.bin"
# Bytes 0x100 and 0x101 changed, whatever the random image held there (each one's complement).
python3 - "$work/json-image.bin" "$work/json-changed.bin" <<'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[0x100] ^= 0xFF
image[0x101] ^= 0xFF
open(sys.argv[2], "wb").write(image)
PY
expect 0 "--json devices" -- "$cli" --json devices
json_check devices "o['ok'] and any(d['name'] == 'AT89C2051' and d['bytes'] == 2048 and d['signature'] == '1E 21' and d['highest_lock_mode'] == 2 and d['package'] == 'DIP-20' for d in o['devices'])"
expect 0 "--json program" -- "$cli" --json -e -p "$PTY" -d AT89C2051 program "$work/json-image.bin"
json_check program "o['ok'] and o['operation'] == 'program' and o['device'] == 'AT89C2051' and o['path'] == '$PTY' and o['result'] == 'ok' and o['status'] == 'Chip programmed and verified (2048 bytes)' and o['bytes'] == 2048 and o['signature']['device'] == '0x21'"
expect 0 "--json verify" -- "$cli" --json -p "$PTY" -d AT89C2051 verify "$work/json-image.bin"
json_check verify "o['ok'] and o['status'] == 'Device Verify OK'"
expect 0 "--json read" -- "$cli" --json -p "$PTY" -d AT89C2051 read "$work/json-read.bin"
json_check read "o['ok'] and o['bytes'] == 2048 and o['seconds'] > 0"
expect 1 "--json blank" -- "$cli" --json -p "$PTY" -d AT89C2051 blank
json_check blank "not o['ok'] and o['result'] == 'failed' and o['status'] == 'Device not Blank'"
expect 0 "--json id" -- "$cli" --json -p "$PTY" -d AT89C2051 id
json_check id "o['ok'] and o['signature'] == {'manufacturer': '0x1E', 'device': '0x21', 'third': '0xFF'} and o['device_name'] == 'AT89C2051'"
expect 0 "--json version" -- "$cli" --json -p "$PTY" -d AT89C2051 version
json_check version "o['ok'] and o['version'] == '000105'"
expect 1 "--json diff" -- "$cli" --json -p "$PTY" -d AT89C2051 diff "$work/json-changed.bin"
json_check diff "not o['ok'] and o['ranges_total'] >= 1 and o['ranges'][0]['start'] == '0x000100' and o['differing_bytes'] >= 1"
expect 0 "--json erase" -- "$cli" --json -p "$PTY" -d AT89C2051 erase
json_check erase "o['ok'] and o['status'] == 'Device Erase OK'"
expect 0 "--json lock" -- "$cli" --json -l 1 -p "$PTY" -d AT89C2051 lock
json_check lock "o['ok'] and o['operation'] == 'lock'"
expect 0 "--json checksum" -- "$cli" --json -d AT89C2051 checksum "$work/json-image.bin"
json_check checksum "o['ok'] and o['checksum'].startswith('0x') and 'port' not in o"
expect 0 "--json convert" -- "$cli" --json -d AT89C2051 convert "$work/json-image.bin" "$work/json.hex"
json_check convert "o['ok'] and o['operation'] == 'convert'"
expect 1 "--json no board" -- "$cli" --json -p /dev/does-not-exist -d AT89C2051 id
json_check "no board" "not o['ok'] and o['status'] == 'Can not Open port /dev/does-not-exist' and 'No such file' in o['reason']"
expect 0 "--json dry run" -- "$cli" --json -n -p "$PTY" -d AT89C2051 program "$work/json-image.bin"
json_check "dry run" "o['ok'] and 'would' in o['plan']"
# A short image: the run moves the byte after it too, and the plan says the same count.
head -c 1500 "$work/json-image.bin" >"$work/json-short.bin"
expect 0 "--json dry run of a short image" -- "$cli" --json -n -p "$PTY" -d AT89C2051 program "$work/json-short.bin"
json_check "short plan" "'would program 1501 bytes, 0x000000-0x0005DC (image 1500 bytes' in o['plan']"
expect 0 "--json program of a short image" -- "$cli" --json -p "$PTY" -d AT89C2051 -e program "$work/json-short.bin"
json_check "short program" "o['ok'] and o['bytes'] == 1501"
# Failures say why, and a command line's refusal is not shown as the board's success.
expect 1 "--json verify of another image" -- "$cli" --json -p "$PTY" -d AT89C2051 verify "$work/json-changed.bin"
json_check "verify mismatch" "not o['ok'] and o['status'].startswith(' Error at 0x000100') and 'differs from the image at 0x000100' in o['reason']"
# A file name that is not UTF-8 still gives valid JSON.
odd_name="$work/$(printf 'chip-\xe9')"
expect 1 "--json with a name that is not UTF-8" -- "$cli" --json -p "$PTY" -d AT89C2051 verify "$odd_name.bin"
json_check "not UTF-8" "not o['ok'] and 'chip-\ufffd' in o['status'] + o['reason']"
start_sim json-signature --signature 1E21FF
expect 1 "--json signature refusal" -- "$cli" --json -p "$PTY" -d AT89C51 program "$work/json-short.bin"
json_check "signature refusal" "not o['ok'] and o['status'].startswith('vantorelle-cli: the chip in the socket is AT89C2051') and o['status'].endswith(o['reason'])"
expect 2 "--json with data on standard output" -- "$cli" --json -p "$PTY" -d AT89C2051 read -
start_sim json2
P2=$PTY
start_sim json3
expect 0 "--json on two boards" -- "$cli" --json -p "$P2" -p "$PTY" -d AT89C2051 id
json_check "two boards" "len(objs) == 2 and [x['port'] for x in objs] == ['$P2', '$PTY'] and all(x['ok'] for x in objs)"

[ "$failures" -eq 0 ] && echo "all end-to-end checks passed"
exit $((failures > 0))
