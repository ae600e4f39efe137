#!/usr/bin/env bash
# Checks that each folder of src/ includes only the folders below it: the platform layers (io,
# cli, config) nothing above them (cli takes from io only the escaping of the words it echoes),
# the model (table) no loader or printer, the loader and the printer not each other, and none of
# them the commands.
# Usage: layering_test.sh SOURCE_DIR
set -uo pipefail
cd "$1/src" || exit 1

# folder: the folders (and top-level headers) its files may include
declare -A allowed=(
    [io]="io error.hpp"
    [cli]="cli io"
    [config]="config io error.hpp"
    [parallel]="parallel io error.hpp"
    [table]="table io error.hpp"
    [load]="load table io parallel error.hpp"
    [print]="print table io"
    # The usage command's own room: the model, the loader, the threads and the printing helpers
    # below it, and of the commands' files only the data file lookup and the reading of numbers.
    [usage]="usage cli table load parallel print io error.hpp cell_numbers.hpp connections.hpp ticks.hpp"
    # The report command's room: usage's model beneath it and the loader, whose parsed blocks
    # it folds as usage does; nothing of the other commands.
    [report]="report usage cli table load parallel io error.hpp"
)

failures=0
for folder in "${!allowed[@]}"; do
    [[ -d $folder ]] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
        top=${included%%/*}
        ok=0
        for a in ${allowed[$folder]}; do
            [[ $top == "$a" ]] && ok=1
        done
        if ((ok == 0)); then
            echo "FAIL: $file includes \"$included\", outside what $folder/ may use" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -rn '^#include "' "$folder" --include='*.hpp' --include='*.cpp' | cut -d: -f1,3-)
done
exit $((failures > 0))
