#!/usr/bin/env bash
# Sets up, builds and starts Vellora's window. It keeps its catalogue, Vellora.dat, beside the executable
# (build/app/). The window takes no arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what the window needs: the tests' and the benchmarks' tools come with scripts/test.sh.
"$root/scripts/setup.sh" window
"$root/scripts/build.sh" "$root/build" -DVELLORA_BUILD_TESTS=OFF -DVELLORA_BUILD_BENCH=OFF
exec "$root/build/app/vellora"
