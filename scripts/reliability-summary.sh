#!/usr/bin/env bash
# reliability-summary.sh BUILD: runs the catalogue file's fault tests of BUILD once more and prints what they
# survived: the save faults provoked (full disk, exhausted inodes, read-only mount, a lock held elsewhere, the
# directory gone), the kills during a save, and the temporary files left after the next save.
set -euo pipefail
build=$1
tests="$build/tests/catalogue_tests"
out=$("$tests" --gtest_filter='CatalogueFileFault.*:CatalogueFile/FullDisk.*:CatalogueFile/DirectoryGone.*' 2>&1) || {
    printf '%s\n' "$out"
    echo "reliability: the fault tests failed" >&2
    exit 1
}
kill_test='KilledSavesLeaveTheOldOrTheNewFileByteForByte'
# A test run again as the user nobody prints that run's lines inside its own: each fault counts once.
own=$(sed '/^---- as nobody ----$/,/^---- end of the run as nobody ----$/d' <<<"$out")
tried=$(grep -E '^\[ RUN      \]' <<<"$own" | grep -vc "$kill_test" || true)
passed=$(grep -E '^\[       OK \]' <<<"$own" | grep -vc "$kill_test" || true)
skipped=$(grep -cE '^\[  SKIPPED \]' <<<"$own" || true)
kills=$(grep -m1 '^kills survived' <<<"$out" || echo "kills: not run")
echo "reliability: save faults survived $passed of $((tried - skipped)) tried ($skipped skipped)"
echo "reliability: $kills"
