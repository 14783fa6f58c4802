#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# build.sh DIR [CMAKE OPTIONS...] [-- TARGETS...]: configures and builds Vellora into DIR (RelWithDebInfo unless
# the options say otherwise), with the project's warnings as errors; only the TARGETS when some are named. JOBS
# (else CMAKE_BUILD_PARALLEL_LEVEL, else the number of cores) is how many compilers run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
done
targets=()
if (($#)); then
    shift
    for target in "$@"; do
        targets+=(--target "$target")
    done
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}" "${targets[@]}"
