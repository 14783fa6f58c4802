# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by bench/run.sh and bench/pinned.sh: builds Vellora as it ships into build-bench/, makes the shared data
# under ${TMPDIR:-/tmp}/vellora-bench (once; later runs reuse it) and sets what both use:
#   root tools data bench cli baseline   the checkout, the shared tools, the data, the programs, the floor
#   cores pin                            the processors of the pinned figures (VELLORA_BENCH_CORES, default 0,1)
#                                        and the command prefix that pins to them ("" where taskset cannot)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tools=${VELLORA_TOOLS:-$root/../shared/tools}
data=${TMPDIR:-/tmp}/vellora-bench
mkdir -p "$data"

"$root/scripts/build.sh" "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
bench=$root/build-bench/bench/vellora-bench
cli=$root/build-bench/cli/vellora-cli

if [[ ! -s $data/cat.dat ]]; then
    python3 "$tools/make-catalogue" "$data/cat.dat" --nodes 1000000 --seed 1
fi
if [[ ! -d $data/lib ]]; then
    python3 "$tools/make-library" "$data/lib" --books 100000 --small-bodies --seed 1
fi
baseline=$(sh "$tools/build-baseline" "$data/head-baseline")

cores=${VELLORA_BENCH_CORES:-0,1}
pin=""
if command -v taskset >/dev/null && taskset -c "$cores" true 2>/dev/null; then
    pin="taskset -c $cores"
fi

# The command that imports the bench library into import.dat afresh: the paths file of the run before goes too,
# or every run would find one that belongs to no catalogue and keep it as a backup first.
freshImport="rm -f $data/import.dat $data/import.dat.paths && $cli add --recursive --mask '*.*' $data/import.dat $data/lib"
