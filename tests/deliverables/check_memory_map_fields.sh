#!/usr/bin/env bash
# check_memory_map_fields.sh SOURCE_DIR BUILD_DIR: the memory-map check notices a bit that a
# device declares among a register's fields, and a register that architecture version 0
# no longer reserves: in a copy of the sources, each change alone makes --check fail
# naming what changed.
set -euo pipefail
source_dir=$1
build_dir=$2
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir "$copy/Support"
for folder in Platform Components tools docs Support/demo; do
    cp -r "$source_dir/$folder" "$copy/$folder"
done
python3 "$copy/tools/memory_map.py" --check "$build_dir" >/dev/null
uart=Platform/Generated/Peripherals/XELTO_Uart.cpp
watchdog=Platform/Generated/Host/MemoryMappedGenericWatchdog.cpp
# One change a case: the file, the sed expression and what the difference must show.
cases=(
    "$uart|s|^constexpr uint16_t CrRtsEnable = 1u << 14;|&\nconstexpr uint16_t CrCtsEnable = 1u << 15;|"
    "+| 0x030 | UARTCR | RW | .*bit 15 \`CrCtsEnable\`"
    "$watchdog|s|ReservedInVersion0 = WOR_HI;|ReservedInVersion0 = WCV_HI;|"
    "+| 0x014 | WCV_HI | reserved | "
)
status=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    file=${cases[i]%%|*}
    expression=${cases[i]#*|}
    cp "$source_dir/$file" "$copy/$file"
    sed -i "$expression" "$copy/$file"
    if output=$(python3 "$copy/tools/memory_map.py" --check "$build_dir" 2>&1); then
        echo "the check passed after changing $file:" >&2
        status=1
    elif ! grep -q -- "${cases[i + 1]}" <<<"$output"; then
        echo "the check's difference after changing $file does not show '${cases[i + 1]}':" >&2
        echo "$output" >&2
        status=1
    fi
    cp "$source_dir/$file" "$copy/$file"
done
[ "$status" -eq 0 ] && echo "the memory-map check notices a new field and a changed reserved register"
exit "$status"
