#!/bin/sh
# Strips an installed program as Debian's dh_strip does: the symbols, the compiler's .comment
# and the .note section go; the build id stays.
exec strip --remove-section=.comment --remove-section=.note "$@"
