#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# source-lists.sh SOURCE_DIR LIST [FOLDER...]: every C++ source of the tree is a source of some target of this
# build: LIST is the build's own record of its targets' sources (cmake/VelloraSourceLists.cmake). The FOLDERs,
# relative to SOURCE_DIR, hold sources this build does not make (another project's, or a part switched off).
set -euo pipefail
source=$(cd "$1" && pwd)
list=$2
shift 2
prune=(-path "$source/.git" -o -path "$source/build*" -o -path "$source/obj-*")
for folder in "$@"; do
    prune+=(-o -path "$source/$folder")
done
missing=0
while IFS= read -r -d '' file; do
    if ! grep -qxF "$file" "$list"; then
        echo "source-lists: ${file#"$source"/} is in no target's source list: add it to its folder's CMakeLists.txt"
        missing=1
    fi
done < <(find "$source" \( "${prune[@]}" \) -prune -o -type f -name '*.cpp' -print0)
((missing == 0)) || exit 1
echo "source-lists: every source of the tree is built ($(wc -l <"$list") sources listed)"
