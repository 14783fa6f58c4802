#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz.sh [SECONDS]: builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time
# (default 60 s, 30 s on a machine of two cores or fewer; FUZZ_SECONDS or the argument overrides), starting
# from its seed corpus in fuzz/corpus/<target>/. Prints one summary line per target. A crash, a leak, a
# timeout or running out of memory fails the script; the input that caused it is copied into the target's
# seed corpus, so that it joins the corpus once the fault is mended and stays a case for every later run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
cores=$(nproc)
seconds=${1:-${FUZZ_SECONDS:-$((cores <= 2 ? 30 : 60))}}
targets=(RecognitionFuzz CatalogueLoadFuzz WildcardFuzz TreeOpsFuzz PathsFileFuzz MetadataFuzz)

# Recognition needs inputs past the bound on a line (64 KiB); the others find their faults in short ones.
declare -A maxLength=([RecognitionFuzz]=150000 [CatalogueLoadFuzz]=65536 [WildcardFuzz]=1024 [TreeOpsFuzz]=4096
    [PathsFileFuzz]=4096 [MetadataFuzz]=16384)

"$root/scripts/build.sh" "$build" -DCMAKE_CXX_COMPILER=clang++ -DVELLORA_FUZZ=ON -DVELLORA_SANITIZE=OFF -DVELLORA_SANITIZE_THREAD=OFF \
    -DBUILD_TESTING=OFF -DVELLORA_BUILD_BENCH=OFF -DVELLORA_BUILD_GUI=OFF

echo "== fuzz: ${seconds} s per target"
failed=0
for target in "${targets[@]}"; do
    work=$build/corpus/$target
    seeds=$root/fuzz/corpus/$target
    artifacts=$build/artifacts/$target
    rm -rf "$artifacts"
    mkdir -p "$work" "$artifacts"
    log=$build/$target.log
    status=0
    # New inputs go into the first directory (the build's own); the committed seeds are only read.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$target" "$work" "$seeds" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=20 \
        -max_len="${maxLength[$target]}" -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 ||
        status=$?
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    crashes=0
    for input in "$artifacts"/*; do
        [[ -e $input ]] || continue
        # A slow input is worth a look, not a failure: only a crash, leak, timeout or OOM fails.
        [[ $(basename "$input") == slow-unit-* ]] && continue
        crashes=$((crashes + 1))
        kept=$seeds/$(basename "$input")
        cp "$input" "$kept"
        echo "fuzz: $target: failing input kept as ${kept#"$root"/} (log: ${log#"$root"/})" >&2
    done
    if ((status != 0 && crashes == 0)); then
        # The fuzzer failed without an input to blame (it could not start, say): the log says why.
        crashes=1
        echo "fuzz: $target: exited with status $status; see ${log#"$root"/}" >&2
        tail -n 20 "$log" >&2
    fi
    printf 'fuzz: %-18s executions %10s  crashes %d  (%s s)\n' "$target" "${executions:-0}" "$crashes" "$seconds"
    ((crashes == 0)) || failed=1
done
exit "$failed"
