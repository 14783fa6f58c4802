#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds Vellora as it ships and prints every benchmark figure. Generated data goes to
# ${TMPDIR:-/tmp}/vellora-bench and is reused by later runs. Takes a few minutes; run it on a quiet machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
# Only the benchmarks need these: the two code page guessers Vellora's own is measured against, and the Russian
# text its labelled heads are made from.
bench_packages=(enca uchardet fortunes-ru)
missing=()
for p in "${bench_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
# The build, the shared data, the floor and the processors of the pinned figures (VELLORA_BENCH_CORES).
source "$root/bench/common.sh"
# Full-size bodies (median 200 KiB), to show that a book is read only as far as its head.
if [[ ! -d $data/lib-full ]]; then
    python3 "$tools/make-library" "$data/lib-full" --books 2000 --seed 2
fi

echo "== tree"
"$bench" insert
"$bench" tree-memory

echo "== catalogue file and sorting (1,000,000 nodes, $(nproc) processors)"
"$bench" catalogue "$data/cat.dat"
"$bench" load-peak "$data/cat.dat"

echo "== the books' paths: the same catalogue with a path for every book (goals: load + save at most 1.3x the"
echo "   catalogue alone, after a change too; the paths file at most a third of the 33 MB it took with paths whole)"
# Writes cat-paths.dat, the catalogue as generated, and cat-paths.dat.paths beside it, for the window's figures.
"$bench" paths "$data/cat.dat" "$data/cat-paths.dat"
"$bench" session-peak "$data/cat-paths.dat"

echo "== vellora-cli sort, whole commands, --by name against --by filename (goal: ratio <= 1.3)"
echo "(each command sorts a fresh copy of the unsorted catalogue; the copy is part of both)"
sortBy() { echo "cp $data/cat.dat $data/sort-$1.dat && $2 $cli sort --by $1 $data/sort-$1.dat"; }
python3 "$tools/time-alternating" -n 9 "$(sortBy filename)" "$(sortBy name)"
if [[ -n $pin ]]; then
    echo "the same on processors $cores ($pin):"
    python3 "$tools/time-alternating" -n 5 "$(sortBy filename "$pin")" "$(sortBy name "$pin")"
    echo "== catalogue file and sorting on processors $cores ($pin)"
    $pin "$bench" catalogue "$data/cat.dat"
fi
rm -f "$data/sort-filename.dat" "$data/sort-name.dat"

echo "== undo and redo (1,000,000 nodes; goal: the undo of Remove all or of a whole-tree sort under 0.3 s)"
"$bench" undo "$data/cat.dat"

echo "== find in the tree (1,000,000 nodes)"
"$bench" find "$data/cat.dat"

echo "== recognition: bytes read per file"
"$bench" recognise "$data/lib"
"$bench" recognise "$data/lib-full"

echo "== code page guess: labelled heads of held-out Russian text in 866, 1251, KOI8-R and UTF-8, guessed right"
echo "(goals: line >= 99.5%, short >= 99.9%, long 100%, and never below the better of enca and uchardet)"
# Named after the generator, so that a changed generator makes its heads afresh.
corpus=$data/encoding-heads-$(sha1sum "$root/bench/encoding-corpus.py" | cut -c1-12)
if [[ ! -s $corpus/manifest.tsv ]]; then
    python3 "$root/bench/encoding-corpus.py" heads "$corpus"
fi
python3 "$root/bench/encoding-accuracy.py" "$corpus" "$bench"

echo "== import of 100,000 books with the code page guessed for each file against DOS (warm cache; goal <= 1.05x)"
python3 "$tools/time-alternating" -n 9 \
    "rm -f $data/dos.dat && $cli add --recursive --mask '*.*' --title-encoding dos $data/dos.dat $data/lib" \
    "rm -f $data/auto.dat && $cli add --recursive --mask '*.*' --title-encoding auto $data/auto.dat $data/lib"
rm -f "$data/dos.dat" "$data/auto.dat"

echo "== import of 100,000 books (mask *.*, recursive, warm cache) against the floor"
"$baseline" "$data/lib" '*.*'
sh -c "$freshImport"
echo "(the baseline's files= must equal the count of recognised files above)"
python3 "$tools/time-alternating" -n 7 "$baseline $data/lib '*.*' >/dev/null" "$freshImport"
rm -f "$data/import.dat" "$data/import.dat.paths"
"$bench" peak "$cli" add --recursive --mask '*.*' "$data/import.dat" "$data/lib"
rm -f "$data/import.dat" "$data/import.dat.paths"

echo "== import read ahead: goals cold <= 0.5x head-baseline (aim 0.3x), warm <= 1.3x, peak under 50 MB"
echo "in process, the same import without and with the read-ahead pool (warm):"
"$bench" import "$data/lib" '*.*' 0 "$data/inline.dat"
"$bench" import "$data/lib" '*.*' 16 "$data/ahead.dat"
if cmp -s "$data/inline.dat" "$data/ahead.dat"; then
    echo "the two catalogues are byte-identical"
else
    echo "the two catalogues DIFFER"
fi
rm -f "$data/inline.dat" "$data/ahead.dat"
if [[ -n $pin ]]; then
    echo "warm, on processors $cores ($pin):"
    python3 "$tools/time-alternating" -n 7 "$pin $baseline $data/lib '*.*' >/dev/null" "$pin sh -c \"$freshImport\""
fi
if [[ $(id -u) == 0 ]]; then
    echo "cold (page cache dropped before every run):"
    python3 "$root/bench/cold-alternating" -n 5 "$baseline $data/lib '*.*' >/dev/null" "$freshImport"
    if [[ -n $pin ]]; then
        echo "cold, on processors $cores:"
        python3 "$root/bench/cold-alternating" -n 3 --cpus "$cores" "$baseline $data/lib '*.*' >/dev/null" "$freshImport"
    fi
else
    echo "cold figures skipped: dropping the page cache needs root"
fi
rm -f "$data/import.dat" "$data/import.dat.paths"

echo "== the window over 1,000,000 nodes (in an X server of its own)"
xvfb-run -a -s '-screen 0 1024x768x24' sh -c "
    '$root/build-bench/bench/window/vellora-window-bench' '$data/cat.dat' &&
    '$root/build-bench/bench/window/vellora-commands-bench' '$data/cat.dat' &&
    /usr/bin/python3 '$root/bench/window-process.py' '$root/build-bench/app/vellora' '$data/cat.dat'" 2>/dev/null

echo "== the window over 1,000,000 nodes with a path for every book: goals shown under 0.5 s, closed under 0.3 s,"
echo "   resident at most 100 MiB"
xvfb-run -a -s '-screen 0 1024x768x24' sh -c "
    '$root/build-bench/bench/window/vellora-window-bench' '$data/cat-paths.dat' &&
    /usr/bin/python3 '$root/bench/window-process.py' '$root/build-bench/app/vellora' '$data/cat-paths.dat'" \
    2>/dev/null

echo "== finding in the window over 1,000,000 nodes (keyboard search, find bar)"
QT_QPA_PLATFORM=offscreen "$root/build-bench/bench/window/vellora-tree-search-bench" "$data/cat.dat" 2>/dev/null

echo "== import of 100,000 books in the window, the progress dialog up, against vellora-cli add (warm cache)"
xvfb-run -a -s '-screen 0 1024x768x24' \
    "$root/build-bench/bench/window/vellora-window-import-bench" "$data/lib" "$cli" 5 2>/dev/null

echo "== FB2, EPUB and archives: 100,000 FB2 files against 100,000 TXT files of the same sizes, and an archive of"
echo "   20,000 FB2 books against zlib inflating each member's first 16 KiB on one thread (about 13 GB, made once)"
"$bench" formats "$data/formats" 100000 20000

echo "== a library dump's index (INPX): import into the tree, the save after it, a second import adding nothing"
echo "   (goals at 600,000 records: 1 s, 0.5 s, 1 s), at 60,000, 600,000 and 6,000,000 records (made once)"
for records in 60000 600000 6000000; do
    "$bench" inpx "$data/inpx" "$records"
done
echo "== the window importing that index of 600,000 records through Add file(s), then holding its books with their"
echo "   paths (goals: the longest gap between two turns of its event loop or two paints 50 ms, resident <= 250 MiB)"
xvfb-run -a -s '-screen 0 1024x768x24' \
    "$root/build-bench/bench/window/vellora-window-index-bench" "$data/inpx/inpx-600000/library.inpx" 2>/dev/null
echo "== the window started on the catalogue of those 600,000 books"
xvfb-run -a -s '-screen 0 1024x768x24' \
    /usr/bin/python3 "$root/bench/window-process.py" "$root/build-bench/app/vellora" "$data/inpx/inpx-600000/cat.dat" \
    2>/dev/null

echo "== on a reader's machine: two processors, five million nodes, the command line's own cost"
"$root/bench/pinned.sh"
