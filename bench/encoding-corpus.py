#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""encoding-corpus: Russian text from the fortunes that Debian's fortunes-ru ships, for the code page guess.

    encoding-corpus.py letter-pairs OUT.cpp [--fortunes DIR]
    encoding-corpus.py heads DIR [--per-bucket N] [--seed S] [--fortunes DIR]

The fortune files are split once, by file: every fifth file (in name order) is held out. letter-pairs counts
letter pairs and letter-case pairs in the other four fifths and writes them as C++ (recognition/LetterPairs.cpp
is made so); heads writes book-like heads made from the held-out fifth only, so that a guess is never measured
on the text it was trained on.

heads writes three buckets of N files each (default 10,000), in turn in CP866, CP1251, KOI8-R and UTF-8:
    line   one line of 20 to 60 bytes: "Author. Title", " Author. Title" or a title alone
    short  61 to 250 bytes: a title block, the author and the start of the text, name or author first
    long   251 to 4,096 bytes: the same with a longer text; one in ten an HTML head without a charset, and
           one in ten of those in CP866 framed in box drawing signs as old DOS texts were
and DIR/manifest.tsv, one line per file: bucket, code page (cp866, cp1251, koi8-r, utf-8), path under DIR.
A head of ASCII alone is never written. heads --part training makes heads from the training text instead, to
tune the guess's few constants on without touching the held-out text.
The same arguments give the same bytes. Standard library only.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

DEFAULT_FORTUNES = "/usr/share/games/fortunes/ru"
HELD_OUT_EVERY = 5

# The letter classes of the guess: 0 stands for every ASCII byte (and the start), 1 to 33 for the Russian
# letters without regard to case, 34 for any other character that is not ASCII. Runs of ASCII are one 0.
RUSSIAN = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
OTHER = 34
CLASSES = 35
# Case classes: 0 not a letter, 1 small, 2 capital.
CASES = 3

ENCODINGS = [("cp866", "cp866"), ("cp1251", "cp1251"), ("koi8-r", "koi8_r"), ("utf-8", "utf-8")]
# What an 8-bit text of old writes where a code page lacks a sign.
ASCII_STAND_INS = {
    "\u2014": "-", "\u2013": "-", "\u2012": "-", "\u2010": "-", "\u00ab": '"', "\u00bb": '"', "\u201e": '"',
    "\u201c": '"', "\u201d": '"', "\u2019": "'", "\u2018": "'", "\u2026": "...", "\u2116": "N", "\u00a0": " ",
}


def fortune_files(directory):
    names = sorted(n for n in os.listdir(directory)
                   if not n.endswith((".dat", ".u8")) and os.path.isfile(os.path.join(directory, n)))
    if not names:
        sys.exit(f"encoding-corpus: no fortune files in {directory} (apt-get install fortunes-ru)")
    return names


def split_files(directory):
    names = fortune_files(directory)
    held_out = [n for i, n in enumerate(names) if i % HELD_OUT_EVERY == HELD_OUT_EVERY - 1]
    training = [n for i, n in enumerate(names) if i % HELD_OUT_EVERY != HELD_OUT_EVERY - 1]
    return training, held_out


def read_fortunes(directory, names):
    """Every fortune of the files as (lines of its text, its attribution or None)."""
    fortunes = []
    for name in names:
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            text = f.read()
        for block in text.split("\n%\n"):
            lines = [line.rstrip() for line in block.strip("\n%").split("\n")]
            author = None
            if lines and lines[-1].lstrip().startswith("-- "):
                author = lines.pop().lstrip()[3:].strip()
            lines = [line.strip() for line in lines if line.strip()]
            if lines:
                fortunes.append((lines, author))
    return fortunes


# ---------------------------------------------------------------------------------------------------------------
# letter-pairs

def letter_class(ch):
    if ord(ch) < 0x80:
        return 0, 0
    low = ch.lower()
    if low in RUSSIAN:
        return RUSSIAN.index(low) + 1, (1 if ch == low else 2)
    return OTHER, 0


def count_pairs(lines, letters, cases):
    for line in lines:
        prev = (0, 0)
        for ch in line + "\n":
            cur = letter_class(ch)
            if cur[0] == 0 and prev[0] == 0:
                continue
            letters[prev[0]][cur[0]] += 1
            cases[prev[1]][cur[1]] += 1
            prev = cur


def write_letter_pairs(out_path, fortunes_dir):
    training, held_out = split_files(fortunes_dir)
    fortunes = read_fortunes(fortunes_dir, training)
    rng = random.Random(1)
    lines = []
    for text, author in fortunes:
        for line in text + ([author] if author else []):
            # Book heads put titles and names in capitals now and then: so does the training text, one line in ten.
            lines.append(line.upper() if rng.random() < 0.1 else line)
    letters = [[0] * CLASSES for _ in range(CLASSES)]
    cases = [[0] * CASES for _ in range(CASES)]
    count_pairs(lines, letters, cases)

    def rows(table):
        return "\n".join("    {" + ", ".join(str(v) for v in row) + "}," for row in table)

    source = f"""// Made by bench/encoding-corpus.py letter-pairs from {len(training)} of the {len(training) + len(held_out)} fortune files of
// Debian's fortunes-ru ({len(lines)} lines); regenerate rather than edit.
#include "LetterPairs.h"

namespace vellora {{

// Class 0 is any ASCII byte (a run of them counts once), 1 to 33 the letters without regard to case, in the
// order {RUSSIAN}, 34 any other character.
const LetterPairCounts letterPairCounts = {{{{
{rows(letters)}
}}}};

// 0 not a letter, 1 a small letter, 2 a capital.
const CasePairCounts casePairCounts = {{{{
{rows(cases)}
}}}};

}} // namespace vellora
"""
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(source)
    # The project's layout for the long rows, where the tool is at hand.
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", "--style=file", out_path], check=True)
    print(f"{out_path}: {len(lines)} lines of {len(training)} files, {sum(map(sum, letters))} pairs")


# ---------------------------------------------------------------------------------------------------------------
# heads

def encode(text, codec):
    if codec != "utf-8":
        text = "".join(ASCII_STAND_INS.get(ch, ch) for ch in text)
    return text.encode(codec, errors="replace")


def words_of(line):
    return [w.strip(".,;:!?\"()-") for w in line.replace("- ", " ").split() if w.strip(".,;:!?\"()-")]


class Heads:
    def __init__(self, fortunes, rng):
        self.fortunes = fortunes
        self.authors = sorted({a.split('"')[0].strip(" ,") for _, a in fortunes if a and a.split('"')[0].strip(" ,")})
        self.rng = rng

    def fortune(self):
        return self.rng.choice(self.fortunes)

    def author(self):
        name = self.rng.choice(self.authors)
        parts = name.split()
        if len(parts) == 2 and self.rng.random() < 0.4:
            name = parts[1] + " " + parts[0]
        if self.rng.random() < 0.05:
            name = name.upper()
        return name

    def title(self, max_words):
        words = words_of(self.fortune()[0][0])
        if not words:
            return "Книга"
        words = words[: self.rng.randint(1, max(1, min(max_words, len(words))))]
        title = " ".join(words)
        title = title[0].upper() + title[1:]
        if self.rng.random() < 0.1:
            title = title.upper()
        return title

    def text(self, at_least):
        out = []
        size = 0
        while size < at_least:
            lines, _ = self.fortune()
            out.extend(lines)
            out.append("")
            size += sum(len(line) + 1 for line in lines)
        return out

    def one_line(self, codec, low, high):
        for _ in range(1000):
            kind = self.rng.random()
            if kind < 0.45:
                line = self.author() + ". " + self.title(8)
            elif kind < 0.7:
                line = " " + self.author() + ". " + self.title(8)
            else:
                line = self.title(10)
            end = self.rng.choice(["\r\n", "\n", ""])
            data = encode(line + end, codec)
            if low <= len(data) <= high:
                return data
        raise RuntimeError("no one-line head fits")

    def block(self):
        title = self.title(6)
        kind = self.rng.random()
        if kind < 0.6:
            return [title]
        if kind < 0.85:
            return [self.title(3) + " " + str(self.rng.randint(1, 9)), title]
        return [self.title(3), self.rng.choice(["Книга вторая", "Том 2", "Часть первая"]), title]

    def lines(self, at_least):
        author = self.author()
        if self.rng.random() < 0.6:
            head = self.block() + ["", author, ""]
        else:
            head = [self.rng.choice([" ", "  ", "\t"]) + author, ""] + self.block() + [""]
        return head + self.text(at_least)

    def framed(self, at_least):
        """A DOS text of old: author and title in a frame of box drawing signs, a rule below."""
        inner = [self.author(), self.title(6)]
        width = max(len(line) for line in inner) + 8
        frame = ["\u2554" + "\u2550" * width + "\u2557"]
        frame += ["\u2551" + line.center(width) + "\u2551" for line in inner]
        frame += ["\u255a" + "\u2550" * width + "\u255d", "", "\u2500" * (width + 2), ""]
        return frame + self.text(at_least)

    def html(self, at_least):
        author = self.author()
        body = self.text(at_least)
        return ["<html>", f"<head><title>{author}</title></head>", "<body>", f"<h1>{self.title(6)}</h1>", ""] + [
            f"<p>{line}</p>" for line in body if line]

    def cut(self, lines, codec, size):
        end = "\r\n" if self.rng.random() < 0.7 else "\n"
        data = b""
        for line in lines:
            data += encode(line + end, codec)
            if len(data) >= size:
                break
        # Cut on a character, so that a file ends where a writer could have stopped.
        data = data[:size]
        if codec == "utf-8":
            data = data.decode("utf-8", errors="ignore").encode("utf-8")
        return data

    def make(self, bucket, codec):
        if bucket == "line":
            return self.one_line(codec, 20, 60)
        if bucket == "short":
            size = self.rng.randint(61, 250)
            return self.cut(self.lines(size), codec, size)
        size = self.rng.randint(251, 4096)
        kind = self.rng.random()
        if kind < 0.1:
            lines = self.html(size)
        elif kind < 0.2 and codec == "cp866":
            lines = self.framed(size)
        else:
            lines = self.lines(size)
        return self.cut(lines, codec, size)


def write_heads(directory, per_bucket, seed, fortunes_dir, part):
    training, held_out = split_files(fortunes_dir)
    files = held_out if part == "held-out" else training
    heads = Heads(read_fortunes(fortunes_dir, files), random.Random(seed))
    os.makedirs(directory, exist_ok=True)
    manifest = []
    for bucket in ("line", "short", "long"):
        os.makedirs(os.path.join(directory, bucket), exist_ok=True)
        for i in range(per_bucket):
            label, codec = ENCODINGS[i % len(ENCODINGS)]
            # A head of ASCII alone reads the same in every code page: it has no right guess to count.
            data = heads.make(bucket, codec)
            while max(data) < 0x80:
                data = heads.make(bucket, codec)
            name = os.path.join(bucket, f"{i:06d}.txt")
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)
            manifest.append(f"{bucket}\t{label}\t{name}\n")
    with open(os.path.join(directory, "manifest.tsv"), "w", encoding="utf-8") as f:
        f.writelines(manifest)
    print(f"{directory}: {len(manifest)} heads from {len(heads.fortunes)} {part} fortunes of {len(files)} files")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fortunes", default=DEFAULT_FORTUNES)
    commands = parser.add_subparsers(dest="command", required=True)
    pairs = commands.add_parser("letter-pairs")
    pairs.add_argument("out")
    heads = commands.add_parser("heads")
    heads.add_argument("dir")
    heads.add_argument("--per-bucket", type=int, default=10000)
    heads.add_argument("--seed", type=int, default=1)
    # Heads of the training text are for tuning the guess's few constants, never for its figures.
    heads.add_argument("--part", choices=["held-out", "training"], default="held-out")
    args = parser.parse_args()
    if args.command == "letter-pairs":
        write_letter_pairs(args.out, args.fortunes)
    else:
        write_heads(args.dir, args.per_bucket, args.seed, args.fortunes, args.part)


if __name__ == "__main__":
    main()
