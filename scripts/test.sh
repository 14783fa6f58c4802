#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs the whole test suite in four builds of their own, none shared with run.sh, and the
# import's tests (the read-ahead pool's among them) in a fifth:
#   build-test      GCC, RelWithDebInfo (as run.sh builds it), everything
#   build-sanitize  GCC, RelWithDebInfo under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-clang     clang, Release
#   build-release   GCC, Release: -O3 brings warnings of its own
#   build-tsan      GCC, RelWithDebInfo under ThreadSanitizer: only the import suite, where the threads are
# Each build states the options the suite needs, so that an earlier configuration of the same folder cannot
# leave tests out, and ctest fails when it finds none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
suite=(-DVELLORA_BUILD_TESTS=ON -DVELLORA_BUILD_GUI=ON -DVELLORA_SANITIZE_THREAD=OFF)

"$root/scripts/setup.sh"

run_suite() {
    ctest --test-dir "$@" --no-tests=error --output-on-failure --parallel "$jobs"
}

echo "== build and test: GCC, RelWithDebInfo"
"$root/scripts/build.sh" "$root/build-test" "${suite[@]}" -DCMAKE_CXX_COMPILER=g++ -DVELLORA_SANITIZE=OFF \
    -DVELLORA_BUILD_BENCH=ON
run_suite "$root/build-test"

echo "== build and test: GCC, address and undefined-behaviour sanitizers"
"$root/scripts/build.sh" "$root/build-sanitize" "${suite[@]}" -DCMAKE_CXX_COMPILER=g++ -DVELLORA_SANITIZE=ON \
    -DVELLORA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-sanitize"

echo "== build and test: clang, Release"
"$root/scripts/build.sh" "$root/build-clang" "${suite[@]}" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
    -DVELLORA_SANITIZE=OFF -DVELLORA_BUILD_BENCH=ON
run_suite "$root/build-clang"

echo "== build and test: GCC, Release"
"$root/scripts/build.sh" "$root/build-release" "${suite[@]}" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
    -DVELLORA_SANITIZE=OFF -DVELLORA_BUILD_BENCH=OFF
run_suite "$root/build-release"

echo "== build and test: GCC, thread sanitizer, the import suite"
"$root/scripts/build.sh" "$root/build-tsan" -DVELLORA_BUILD_TESTS=ON -DVELLORA_BUILD_GUI=OFF -DCMAKE_CXX_COMPILER=g++ \
    -DVELLORA_SANITIZE=OFF -DVELLORA_SANITIZE_THREAD=ON -DVELLORA_BUILD_BENCH=OFF -- import_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite "$root/build-tsan" -L '^import$'

echo "== Debian package"
"$root/scripts/package.sh"

echo "== fuzz targets, bounded time"
"$root/scripts/fuzz.sh"

echo "== reliability summary"
"$root/scripts/reliability-summary.sh" "$root/build-test"
