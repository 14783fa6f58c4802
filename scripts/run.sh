#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and starts Vellora's window. It keeps its catalogue, Vellora.dat, beside the executable
# (build/app/). The window takes no arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Only what the window needs: the tests' and the benchmarks' tools come with scripts/test.sh.
"$root/scripts/setup.sh" window
"$root/scripts/build.sh" "$root/build" -DBUILD_TESTING=OFF -DVELLORA_BUILD_BENCH=OFF
exec "$root/build/app/vellora"
