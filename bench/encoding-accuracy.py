#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""encoding-accuracy: the share of labelled heads whose code page is guessed right, per size bucket, by Vellora
(vellora-bench guess) and, on the same files, by enca -L ru and uchardet.

    encoding-accuracy.py CORPUS VELLORA-BENCH

CORPUS is what `encoding-corpus.py heads` wrote. A tool that is not installed is left out of the table.
"""

import collections
import os
import shutil
import subprocess
import sys

BATCH = 500


def canonical(name):
    """A tool's name for a code page as the manifest writes it; anything else stays as the tool said it."""
    key = name.strip().lower().replace("-", "").replace("_", "")
    return {
        "cp866": "cp866", "ibm866": "cp866", "866": "cp866",
        "cp1251": "cp1251", "windows1251": "cp1251",
        "koi8r": "koi8-r",
        "utf8": "utf-8",
    }.get(key, name.strip() or "?")


def run_on_files(command, corpus, paths):
    """One guess per path from a tool that takes many files and prints 'FILE: NAME' for each."""
    guesses = {}
    for start in range(0, len(paths), BATCH):
        batch = paths[start:start + BATCH]
        out = subprocess.run(command + batch, cwd=corpus, capture_output=True, text=True, errors="replace").stdout
        for line in out.splitlines():
            path, sep, name = line.rpartition(": ")
            if sep and path in batch:
                guesses[path] = canonical(name)
    return guesses


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    corpus, bench = sys.argv[1], sys.argv[2]
    with open(os.path.join(corpus, "manifest.tsv"), encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    paths = [path for _, _, path in rows]

    out = subprocess.run([bench, "guess", corpus], capture_output=True, text=True, check=True).stdout
    vellora = {}
    notes = []
    for line in out.splitlines():
        if line.startswith("#"):
            notes.append(line[2:])
        else:
            path, guess = line.split("\t")
            vellora[path] = guess
    guessers = [("Vellora", vellora)]
    if shutil.which("enca"):
        guessers.append(("enca -L ru", run_on_files(["enca", "-L", "ru", "-i"], corpus, paths)))
    if shutil.which("uchardet"):
        guessers.append(("uchardet", run_on_files(["uchardet"], corpus, paths)))

    buckets = collections.OrderedDict()
    for bucket, label, path in rows:
        buckets.setdefault(bucket, []).append((label, path))
    print(f"{'bucket':<8} {'heads':>6}  " + "  ".join(f"{name:>18}" for name, _ in guessers))
    misses = collections.Counter()
    for bucket, items in buckets.items():
        cells = []
        for name, guesses in guessers:
            right = sum(1 for label, path in items if guesses.get(path) == label)
            cells.append(f"{100.0 * right / len(items):8.2f}% ({len(items) - right:4} off)")
            if name == "Vellora":
                for label, path in items:
                    if guesses.get(path) != label:
                        misses[(bucket, label, guesses.get(path))] += 1
        print(f"{bucket:<8} {len(items):>6}  " + "  ".join(f"{cell:>18}" for cell in cells))
    for note in notes:
        print(note)
    if misses:
        print("Vellora's misses (bucket, code page, guess: heads): " + ", ".join(
            f"{b} {label}->{guess}: {n}" for (b, label, guess), n in sorted(misses.items())))


if __name__ == "__main__":
    main()
