#!/usr/bin/env bash
# Runs a command as the unprivileged user "nobody" when started as root, as itself otherwise.
set -eu
if [ "$(id -u)" -ne 0 ]; then exec "$@"; fi
# The temporary folder must be one nobody may write.
export TMPDIR=$(mktemp -d)
chmod 1777 "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
