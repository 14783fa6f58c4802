#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs the whole test suite in four builds of their own, none shared with run.sh, and the
# suites of every library that links no Qt in a fifth. Each build is a preset of CMakePresets.json, in
# build-<preset>/, which states every option the suite needs, so that an earlier configuration of the same folder
# cannot leave tests out, and ctest fails when it finds none:
#   test      GCC, RelWithDebInfo (as run.sh builds it), everything, and the only one with the real-X tests
#   sanitize  GCC, RelWithDebInfo under AddressSanitizer and UndefinedBehaviorSanitizer
#   clang     clang, Release
#   release   GCC, Release: -O3 brings warnings of its own
#   tsan      GCC, RelWithDebInfo under ThreadSanitizer: the suites of the Qt-free libraries (threads, files, text,
#             formats, catalogue, storage, recognition, import, cli), whose threads are the pool's and the import's
# JOBS (else CMAKE_BUILD_PARALLEL_LEVEL, else the number of cores) is how many compilers and tests run at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}
export JOBS=$jobs

"$root/scripts/setup.sh"

# build_and_test PRESET TITLE: configures, builds and runs the preset's tests.
build_and_test() {
    echo "== build and test: $2"
    (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" --parallel "$jobs" &&
        ctest --preset "$1" --parallel "$jobs")
}

build_and_test test "GCC, RelWithDebInfo"
build_and_test sanitize "GCC, address and undefined-behaviour sanitizers"
build_and_test clang "clang, Release"
build_and_test release "GCC, Release"
build_and_test tsan "GCC, thread sanitizer, the suites of the Qt-free libraries"

echo "== Debian package"
"$root/scripts/package.sh"

echo "== fuzz targets, bounded time"
"$root/scripts/fuzz.sh"

echo "== reliability summary"
"$root/scripts/reliability-summary.sh" "$root/build-test"
