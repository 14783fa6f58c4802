#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The figures of a reader's machine rather than a build server's, side by side, each with its goal: on two
# processors (VELLORA_BENCH_CORES, default 0,1, taken with taskset), at five million nodes, and the command line's
# own cost around its load and save. The cold import drops the page cache before every run and so needs root; it
# runs on every processor, or on VELLORA_BENCH_ALL_CORES where those are given. bench/run.sh ends with these.
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [[ ! -s $data/cat5m.dat ]]; then
    python3 "$tools/make-catalogue" "$data/cat5m.dat" --nodes 5000000 --seed 1
fi
mkdir -p "$data/empty"
if [[ -z $pin ]]; then
    echo "taskset cannot run on processors $cores here: the figures below are not pinned"
fi
echo "== pinned figures on processors $cores ($(uptime | sed 's/.*load average/load average/'))"

echo "-- warm import of 100,000 books against the floor (goal: ratio <= 1.3)"
python3 "$tools/time-alternating" -n 9 "$pin $baseline $data/lib '*.*' >/dev/null" "$pin sh -c \"$freshImport\""

echo "-- LoadCatalogue of 1,000,000 nodes against a raw read (goal <= 8; the sorts and the save beside it)"
$pin "$bench" catalogue "$data/cat.dat"

echo "-- vellora-cli sort --by name against --by filename, whole commands (goal: ratio <= 1.3)"
echo "(each command sorts a fresh copy of the unsorted catalogue; the copy is part of both)"
sortBy() { echo "cp $data/cat.dat $data/sort-$1.dat && $pin $cli sort --by $1 $data/sort-$1.dat"; }
python3 "$tools/time-alternating" -n 9 "$(sortBy filename)" "$(sortBy name)"
rm -f "$data/sort-filename.dat" "$data/sort-name.dat"

echo "-- LoadCatalogue of 5,000,000 nodes against reading the file as cat does (goal <= 10)"
$pin "$bench" load "$data/cat5m.dat" 10
echo "   and of 1,000,000 nodes, for the growth between the two"
$pin "$bench" load "$data/cat.dat" 10

echo "-- InsertBook at 5,000,000 books against 100,000 (goal: a book's cost <= 1.1x)"
$pin "$bench" insert-growth

echo "-- vellora-cli add of nothing to the 1,000,000-node catalogue (a load and a save) against cat and"
echo "   dd conv=fsync of the same bytes (goal: ratio <= 2)"
cp "$data/cat.dat" "$data/add-nothing.dat"
rm -f "$data/add-nothing.dat.paths"
python3 "$tools/time-alternating" -n 11 \
    "$pin sh -c 'cat $data/cat.dat | dd of=$data/dd-copy.dat bs=1M conv=fsync status=none'" \
    "$pin $cli add $data/add-nothing.dat $data/empty"
if ! cmp -s "$data/cat.dat" "$data/add-nothing.dat"; then
    echo "the catalogue saved by add DIFFERS from the one it loaded"
fi
rm -f "$data/dd-copy.dat" "$data/add-nothing.dat"

allCores=${VELLORA_BENCH_ALL_CORES:-}
if [[ $(id -u) == 0 ]]; then
    echo "-- cold import of 100,000 books against the floor, page cache dropped before every run, on"
    echo "   ${allCores:-all} processors (goal: ratio <= 0.3)"
    python3 "$root/bench/cold-alternating" -n 5 ${allCores:+--cpus "$allCores"} \
        "$baseline $data/lib '*.*' >/dev/null" "$freshImport"
else
    echo "-- cold import skipped: dropping the page cache needs root"
fi
rm -f "$data/import.dat" "$data/import.dat.paths"
