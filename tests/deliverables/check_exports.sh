#!/usr/bin/env bash
# check_exports.sh LIBRARY VERSION_SCRIPT: fails when LIBRARY defines a dynamic symbol
# that the version script does not list as global.
set -euo pipefail
library=$1
script=$2
allowed=$(sed -n 's/.*global:\(.*\)/\1/p' "$script" | tr ';' '\n' | tr -d ' ' | sed '/^$/d')
unexpected=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -vxF "$allowed" || true)
if [ -n "$unexpected" ]; then
    echo "$library exports symbols beyond $script:" >&2
    echo "$unexpected" >&2
    exit 1
fi
echo "$library exports only: $(echo $allowed)"
