#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# debian-books.sh CLI WORK: the FB2 and EPUB files that Debian 12 ships in its own packages, written by others,
# are each filed with the author, series and title their own metadata gives. The packages are fetched with
# apt-get download and unpacked with dpkg -x under WORK (the build tree; never committed); the expected texts are
# read from each file by python3's own XML and ZIP modules, apart from the program. A package this system's
# archive does not have is skipped with a line that says so; with none to be had the test is skipped (77).
set -euo pipefail
cli=$1
work=$2
mkdir -p "$work/debs" "$work/root"
packages=(fbreader calibre live-manual-epub ubuntu-packaging-guide-epub-ru)
fetched=0
for package in "${packages[@]}"; do
    policy=$(apt-cache policy "$package" 2>/dev/null || true)
    if [[ ! $policy =~ Candidate:\ [^\(] ]]; then
        echo "skipped: $package is not in this system's package archive"
        continue
    fi
    if ! compgen -G "$work/debs/${package}_*.deb" >/dev/null; then
        if ! (cd "$work/debs" && apt-get download "$package" >/dev/null 2>&1); then
            echo "skipped: $package could not be downloaded"
            continue
        fi
    fi
    dpkg -x "$work/debs/${package}"_*.deb "$work/root"
    fetched=$((fetched + 1))
done
if ((fetched == 0)); then
    echo "skipped: no package with books could be had"
    exit 77
fi

mapfile -d '' books < <(find "$work/root" -type f \( -name '*.fb2' -o -name '*.fb2.zip' -o -name '*.epub' \) -print0 | sort -z)
((${#books[@]} > 0)) || { echo "no FB2 or EPUB file in the packages"; exit 1; }

failures=0
for book in "${books[@]}"; do
    catalogue="$work/one.dat"
    rm -f "$catalogue" "$catalogue.paths"
    "$cli" add "$catalogue" "$book" >/dev/null
    filed=$("$cli" print "$catalogue")
    expected=$(python3 - "$book" <<'PYTHON'
import re, sys, zipfile
import xml.etree.ElementTree as ET

def text(element):
    return re.sub(r"[ \t\r\n]+", " ", "".join(element.itertext())).strip() if element is not None else ""

def local(tag):
    return tag.rsplit("}", 1)[-1]

def children(element, name):
    return [c for c in element if local(c.tag) == name]

def attribute(element, name):
    for key, value in element.attrib.items():
        if local(key) == name:
            return value
    return ""

def fb2(data):
    # Only the head is the book's metadata: the body may hold what no XML reader takes (an undeclared entity).
    parser = ET.XMLPullParser(events=("end",))
    info = None
    for at in range(0, len(data), 64):
        parser.feed(data[at:at + 64])
        for _, element in parser.read_events():
            if local(element.tag) == "title-info":
                info = element
                break
        if info is not None:
            break
    author = ""
    authors = children(info, "author")
    if authors:
        parts = [text((children(authors[0], n) or [None])[0]) for n in ("last-name", "first-name", "middle-name")]
        author = " ".join(p for p in parts if p) or text((children(authors[0], "nickname") or [None])[0])
    title = text((children(info, "book-title") or [None])[0])
    series = number = ""
    sequences = children(info, "sequence")
    if sequences:
        series = re.sub(r"\s+", " ", sequences[0].get("name", "")).strip()
        number = sequences[0].get("number", "").strip()
    return author, series, number, title

def epub(path):
    with zipfile.ZipFile(path) as archive:
        container = ET.fromstring(archive.read("META-INF/container.xml"))
        rootfile = next(e for e in container.iter() if local(e.tag) == "rootfile")
        package = ET.fromstring(archive.read(rootfile.get("full-path")))
    metadata = next(e for e in package.iter() if local(e.tag) == "metadata")
    dc = "{http://purl.org/dc/elements/1.1/}"
    refines = {}
    for meta in metadata.iter():
        if local(meta.tag) == "meta" and meta.get("refines", "").startswith("#"):
            refines.setdefault((meta.get("refines")[1:], meta.get("property")), text(meta))
    author = ""
    for creator in metadata.iter(dc + "creator"):
        cid = creator.get("id", "")
        role = attribute(creator, "role") or refines.get((cid, "role"), "")
        if role and role != "aut":
            continue
        file_as = re.sub(r"\s+", " ", attribute(creator, "file-as") or refines.get((cid, "file-as"), "")).strip()
        author = file_as.replace(", ", " ") if "," in file_as else text(creator)
        break
    titles = list(metadata.iter(dc + "title"))
    title = text(titles[0]) if titles else ""
    series = index = ""
    for meta in metadata.iter():
        if local(meta.tag) == "meta" and meta.get("name") == "calibre:series":
            series = meta.get("content", "").strip()
        if local(meta.tag) == "meta" and meta.get("name") == "calibre:series_index":
            index = meta.get("content", "").strip()
    if not series:
        for meta in metadata.iter():
            if local(meta.tag) == "meta" and meta.get("property") == "belongs-to-collection":
                series = text(meta)
                index = refines.get((meta.get("id", ""), "group-position"), "")
                break
    if index.endswith(".0"):
        index = index[:-2]
    return author, series, index, title

path = sys.argv[1]
if path.endswith(".epub"):
    author, series, number, title = epub(path)
elif path.endswith(".fb2.zip"):
    with zipfile.ZipFile(path) as archive:
        author, series, number, title = fb2(archive.read(archive.namelist()[0]))
else:
    with open(path, "rb") as f:
        author, series, number, title = fb2(f.read())
if number:
    title = number + " - " + title
# The catalogue holds code page 1251: what it lacks is "?".
cp1251 = lambda s: s.encode("cp1251", errors="replace").decode("cp1251")
lines = [cp1251(author) or "Unknown"]
if series:
    lines.append("  " + cp1251(series))
lines.append(("    " if series else "  ") + (cp1251(title) or "Unknown"))
print("\n".join(lines))
PYTHON
)
    if [[ $filed == "$expected" ]]; then
        echo "ok: ${book#"$work/root"}: $(echo "$filed" | tr '\n' '|')"
    else
        echo "FAILED: ${book#"$work/root"}"
        diff <(echo "$expected") <(echo "$filed") || true
        failures=$((failures + 1))
    fi
done
echo "${#books[@]} books, $failures filed otherwise than their metadata says"
((failures == 0))
