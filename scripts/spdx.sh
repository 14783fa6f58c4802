#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# spdx.sh [--check] [ROOT]: gives every source file of the project (C++, CMake, shell, Python, debian/rules) the
# licence's SPDX line as a comment of its language: after the interpreter line where there is one, since the kernel
# reads only the first line for it, else as the first line. Files that have the line already are left as they are,
# so it can run again after new files arrive. --check changes nothing: it names each file without the line and
# fails when there is one.
set -euo pipefail
check=false
if [[ ${1:-} == --check ]]; then
    check=true
    shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
identifier='SPDX-License-Identifier: GPL-3.0-or-later'

# The comment a file's language writes, or nothing for a file that is no source of the project.
comment_of() {
    case $1 in
        *.cpp | *.h | *.h.in) echo '//' ;;
        *.cmake | */CMakeLists.txt | *.sh | *.py | */debian/rules | */.ci/run) echo '#' ;;
        *)
            # An extensionless program of the project's own: shell or Python by its interpreter line.
            if [[ -x $1 ]] && head -n 1 "$1" | grep -qE '^#!.*(bash|sh|python3?)$'; then echo '#'; fi
            ;;
    esac
}

missing=0
# Build folders (build*, debhelper's obj-*), the fuzzers' inputs and git's own data are no sources.
while IFS= read -r -d '' file; do
    mark=$(comment_of "$file")
    [[ -n $mark ]] || continue
    head -n 3 "$file" | grep -qF "$identifier" && continue
    if $check; then
        echo "spdx: ${file#"$root"/} has no '$identifier' line" >&2
        missing=1
        continue
    fi
    line="$mark $identifier"
    tmp=$(mktemp "$file.XXXXXX")
    {
        if head -n 1 "$file" | grep -q '^#!'; then
            head -n 1 "$file"
            echo "$line"
            tail -n +2 "$file"
        else
            echo "$line"
            # C++ keeps a blank line before its first include or pragma; a hash comment joins the comment after it.
            first=$(head -n 1 "$file")
            if [[ $mark == // || ${first:0:1} != '#' ]]; then echo; fi
            cat "$file"
        fi
    } >"$tmp"
    chmod --reference="$file" "$tmp"
    mv "$tmp" "$file"
    echo "spdx: ${file#"$root"/}"
done < <(find "$root" \( -path "$root/.git" -o -path "$root/build*" -o -path "$root/obj-*" \
    -o -path "$root/fuzz/corpus" \) -prune -o -type f -print0 | sort -z)
exit "$missing"
