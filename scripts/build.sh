#!/usr/bin/env bash
# build.sh DIR [CMAKE OPTIONS...]: configures and builds Vellora into DIR (RelWithDebInfo unless the options
# say otherwise), with the project's warnings as errors.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORA_WERROR=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
