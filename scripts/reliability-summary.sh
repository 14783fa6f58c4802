#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# reliability-summary.sh BUILD: runs the catalogue file's fault tests of BUILD once more and prints what they
# survived: the save faults provoked (full disk, exhausted inodes, read-only mount, a lock held elsewhere, the
# directory gone, a save in place without a recovery copy, an interrupted one, a killed backup), the kills during
# a save of the catalogue alone, and those during a session's save of the catalogue with its paths file, at every
# step and at random moments, replacing and in place, and the files left after the next save.
set -euo pipefail
build=$1
tests="$build/tests/storage_tests"
filter='CatalogueFileFault.*:CatalogueFile/FullDisk.*:CatalogueFile/DirectoryGone.*:InterruptedInPlaceSave.*'
filter+=':CatalogueFile/KilledPairSaves.*'
out=$("$tests" --gtest_filter="$filter" 2>&1) || {
    printf '%s\n' "$out"
    echo "reliability: the fault tests failed" >&2
    exit 1
}
kill_tests='KilledSavesLeaveTheOldOrTheNewFileByteForByte|KilledPairSaves'
# A test run again as the user nobody prints that run's lines inside its own: each fault counts once.
own=$(sed '/^---- as nobody ----$/,/^---- end of the run as nobody ----$/d' <<<"$out")
tried=$(grep -E '^\[ RUN      \]' <<<"$own" | grep -vcE "$kill_tests" || true)
passed=$(grep -E '^\[       OK \]' <<<"$own" | grep -vcE "$kill_tests" || true)
skipped=$(grep -cE '^\[  SKIPPED \]' <<<"$own" || true)
kills=$(grep -m1 '^kills survived' <<<"$out" || echo "kills: not run")
echo "reliability: save faults survived $passed of $((tried - skipped)) tried ($skipped skipped)"
echo "reliability: $kills"
# The pair's kills, the in-place ones from the run as nobody when the tests run as root.
grep -E '^(replacing|in place): kills at |^pair (replacing|in place): kills survived ' <<<"$out" |
    sed 's/^/reliability: /' || echo "reliability: the pair's kills: not run"
