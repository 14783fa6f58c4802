#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# translations-current.sh LUPDATE TS INCLUDES SOURCES [LUPDATE OPTION...]: the translation TS holds exactly the
# texts of the window's sources, as lupdate would write it now. lupdate runs over a copy, with the options the
# build's update_translations target uses (INCLUDES and SOURCES are ';'-separated lists, as CMake gives them);
# any difference (a text added, changed or gone) fails, with the difference shown.
set -euo pipefail
lupdate=$1
ts=$2
IFS=';' read -r -a includes <<<"$3"
IFS=';' read -r -a sources <<<"$4"
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/current.ts"
arguments=()
for include in "${includes[@]}"; do
    arguments+=("-I$include")
done
"$lupdate" "$@" "${arguments[@]}" "${sources[@]}" -ts "$work/current.ts" >"$work/lupdate.log" 2>&1 || {
    cat "$work/lupdate.log"
    exit 1
}
if ! diff -u "$ts" "$work/current.ts"; then
    echo "$ts lags behind the sources: cmake --build <build> --target update_translations, then translate"
    exit 1
fi
# lupdate keeps a text it no longer finds only as obsolete, and marks a new one unfinished: neither is left.
if grep -n -E 'type="(unfinished|obsolete|vanished)"' "$ts"; then
    echo "$ts has texts left untranslated or no longer used"
    exit 1
fi
echo "$(basename "$ts") is current with the sources"
