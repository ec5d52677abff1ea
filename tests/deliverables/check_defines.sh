#!/usr/bin/env bash
# check_defines.sh LIBRARY SYMBOL...: fails unless LIBRARY exports each demangled SYMBOL
# (a prefix of the demangled name, so that a constructor is named without its arguments).
set -euo pipefail
library=$1
shift
exported=$(nm -DC --defined-only "$library" | cut -d' ' -f3-)
missing=0
for symbol in "$@"; do
    if ! grep -qF -- "$symbol" <<<"$exported"; then
        echo "$library does not export $symbol" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ] && echo "$library exports all $# symbols"
exit "$missing"
