#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vendored-warnings.sh CMAKE CXX GENERATOR: configures the project in vendored/ with the project's warning module and
# VELLORA_WERROR=ON, as the scripts configure Vellora. The project's own target fails on its warning; the vendored
# library builds with its own; `--compile-no-warning-as-error` lets the own target build too.
set -euo pipefail
cmake=$1
cxx=$2
generator=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vellora-vendored-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "vendored-warnings: $*" >&2
    exit 1
}

"$cmake" -S "$here/vendored" -B "$work" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DVELLORA_CMAKE_DIR="$here/../../cmake" \
    -DVELLORA_WERROR=ON >/dev/null
out=$("$cmake" --build "$work" --target vendored 2>&1) || fail "the vendored library failed on its warning: $out"
grep -q 'unused' <<<"$out" || fail "the vendored library built without its warning: $out"
if out=$("$cmake" --build "$work" --target own 2>&1); then
    fail "the project's own target built despite its warning under VELLORA_WERROR: $out"
fi
"$cmake" -S "$here/vendored" -B "$work" --compile-no-warning-as-error >/dev/null
out=$("$cmake" --build "$work" --target own 2>&1) || fail "--compile-no-warning-as-error did not lift the error: $out"
echo "vendored-warnings: own target fails on its warning, vendored library builds, the override lifts it"
