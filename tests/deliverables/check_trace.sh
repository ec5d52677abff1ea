#!/usr/bin/env bash
# check_trace.sh EXPECTED TRACE LAUNCHER ARGUMENTS...: runs the launcher with ARGUMENTS,
# which write the trace to TRACE, and fails unless the run ends with status 0 and TRACE
# equals EXPECTED byte for byte. With UPDATE_EXPECTED=1 the trace replaces EXPECTED.
set -euo pipefail
expected=$1
trace=$2
shift 2
rm -f "$trace"
"$@" >"$trace.out" 2>&1 || { echo "the run failed with status $?:" >&2; cat "$trace.out" >&2; exit 1; }
if [[ ${UPDATE_EXPECTED:-0} == 1 ]]; then
    cp "$trace" "$expected"
    echo "$expected updated"
    exit 0
fi
if ! cmp -s "$expected" "$trace"; then
    echo "$trace differs from $expected:" >&2
    diff "$expected" "$trace" | head -n 40 >&2
    exit 1
fi
