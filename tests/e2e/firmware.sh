#!/usr/bin/env bash
# Every chip command of vantorelle-cli against each firmware choice the protocol leaves open
# (the board emulator's --firmware): all succeed, and a connection without a stream left open
# sends the protocol's bytes alone, starting with the resynchronising line feeds.
set -u
cli=$1
sim=$2
source "$(dirname "$0")/lib.sh"

head -c 1024 /dev/urandom >"$work/image.bin"
# One row a firmware: the emulator's choices, then a name for the messages.
firmwares=(
  "default:"
  "unknown=silent:--firmware unknown=silent"
  "erase=alone:--firmware erase=alone"
  "lock=reply:--firmware lock=reply"
  "escape=never:--firmware escape=never"
  "rest=collect:--firmware rest=collect"
  "strict:--firmware strict"
)
# The commands in the order a user runs them on one chip, each with its arguments.
commands=(
  "erase"
  "blank"
  "-l 1 program $work/image.bin"
  "verify $work/image.bin"
  "read $work/read.bin"
  "id"
  "-l 2 lock"
  "version"
)
for row in "${firmwares[@]}"; do
  name=${row%%:*}
  # shellcheck disable=SC2206
  choice=(${row#*:})
  start_sim "fw-$name" "${choice[@]}" --signature 1E11FF --log "$work/$name.wire"
  for command in "${commands[@]}"; do
    : >"$work/$name.wire"
    # shellcheck disable=SC2086
    expect 0 "$name: $command" -- "$cli" -p "$PTY" -d AT89C1051 $command
    # The wire log is written as the bytes come: the first five are the line feeds and "V".
    [ "$(head -c 5 "$work/$name.wire" | od -An -c | tr -d ' \n')" = '\n\n\n\nV' ] ||
      fail "$name: $command began with $(head -c 8 "$work/$name.wire" | od -An -tx1)"
  done
  cmp -s "$work/read.bin" "$work/image.bin" || fail "$name: the read differs from the image"
done

[ "$failures" -eq 0 ] && echo "every command against every firmware choice passed"
exit $((failures > 0))
