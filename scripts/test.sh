#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: once as shipped, once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/setup.sh"

echo "== build and test: release"
"$root/scripts/build.sh" "$root/build" -DVELLORA_SANITIZE=OFF
ctest --test-dir "$root/build" --output-on-failure --parallel "$jobs"

echo "== build and test: address and undefined-behaviour sanitizers"
"$root/scripts/build.sh" "$root/build-sanitize" -DVELLORA_SANITIZE=ON -DVELLORA_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-sanitize" --output-on-failure --parallel "$jobs"

"$root/scripts/fuzz.sh"
