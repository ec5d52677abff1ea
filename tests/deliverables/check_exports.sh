#!/usr/bin/env bash
# check_exports.sh LIBRARY VERSION_SCRIPT: fails when LIBRARY defines a dynamic symbol
# that the version script does not list as global, by C name or by C++ pattern, and when
# the script lists a C name the library does not define (the link warns about it).
set -euo pipefail
set -f
# Global and weak definitions only: a linker may keep a local entry in the dynamic table too.
exported() { nm -D --defined-only "$library" | awk '$2 ~ /[A-Z]/ {print $3}'; }
library=$1
script=$2
c_names=$(sed -n 's/.*global:\(.*\)/\1/p' "$script" | tr ';' '\n' | tr -d ' ' | sed '/^$/d')
cxx_patterns=$(sed -n '/extern "C++"/,/}/p' "$script" | sed '1d;$d' | tr ';' '\n' |
    sed 's/^ *//;s/ *$//' | sed '/^$/d')
defined=$(exported | sed 's/@.*//')
for name in $c_names; do
    if ! grep -qxF "$name" <<<"$defined"; then
        echo "$script lists $name, which $library does not define" >&2
        exit 1
    fi
done
unexpected=""
while read -r mangled; do
    name=${mangled%%@*}
    grep -qxF "$name" <<<"$c_names" && continue
    demangled=$(c++filt "$name")
    allowed=false
    while read -r pattern; do
        [ -n "$pattern" ] && [[ $demangled == $pattern ]] && { allowed=true; break; }
    done <<<"$cxx_patterns"
    $allowed || unexpected+="$demangled"$'\n'
done < <(exported)
if [ -n "$unexpected" ]; then
    echo "$library exports symbols beyond $script:" >&2
    printf '%s' "$unexpected" >&2
    exit 1
fi
echo "$library exports only: $(echo $c_names) $(echo $cxx_patterns)"
