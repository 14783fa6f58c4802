#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Vellora's Debian package, build-package/vellora_<version>_<arch>.deb, and checks it: the version of
# debian/changelog is the one of project(VERSION) in CMakeLists.txt, the package holds the programs and every file
# an install puts beside them, the packaged vellora-cli shows that version, and lintian finds neither an error
# nor a warning. dpkg-buildpackage writes its results into the parent of the tree it builds, so it builds a copy
# of the checkout's files inside build-package/: neither the checkout nor its parent gets anything.
# The package build runs the test suites that need no X server; DEB_BUILD_OPTIONS is passed on (nocheck leaves
# them out; parallel=JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else the number of cores, unless it is set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-package"
jobs=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}

fail() {
    echo "package: $*" >&2
    exit 1
}

# The two versions must agree before anything is built, and this check needs no Debian tool.
project_version=$(sed -nE 's/^project\(Vellora VERSION ([^ )]+).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(sed -nE '1s/^vellora \(([^)]+)\).*/\1/p' "$root/debian/changelog")
[[ -n $project_version ]] || fail "no project(Vellora VERSION ...) line in CMakeLists.txt"
[[ -n $changelog_version ]] || fail "the first line of debian/changelog names no version of vellora"
[[ $changelog_version == "$project_version" ]] ||
    fail "debian/changelog is at $changelog_version but project(VERSION) is $project_version: add a changelog entry"
echo "package: debian/changelog and project(VERSION) agree on $project_version"

"$root/scripts/setup.sh"
if ! command -v dpkg-buildpackage >/dev/null; then
    echo "package: skipped: dpkg-buildpackage is missing (Debian's dpkg-dev; scripts/setup.sh installs it on Debian)"
    exit 0
fi

rm -rf "$out"
mkdir -p "$out/vellora"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # The checkout's files as they stand, committed or not, without what git ignores (the build folders). A file
    # deleted but not yet committed is left out.
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [[ -e $root/$file || -L $root/$file ]]; then printf '%s\0' "$file"; fi
        done |
        tar -C "$root" --null -T - -cf - | tar -C "$out/vellora" -xf -
else
    tar -C "$root" --exclude='./build*' -cf - . | tar -C "$out/vellora" -xf -
fi

echo "package: dpkg-buildpackage -us -uc -b (log: build-package/build.log)"
if ! (cd "$out/vellora" &&
    DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$jobs}" dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1
then
    tail -n 40 "$out/build.log" >&2
    fail "dpkg-buildpackage failed"
fi

arch=$(dpkg --print-architecture)
deb="$out/vellora_${project_version}_${arch}.deb"
[[ -f $deb ]] || fail "no $(basename "$deb") was built"
cache_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$out"/vellora/obj-*/CMakeCache.txt)
[[ $cache_version == "$project_version" ]] ||
    fail "CMake built version '$cache_version', the package is $project_version"

listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
missing=()
for path in usr/bin/vellora usr/bin/vellora-cli usr/share/applications/vellora.desktop \
    usr/share/icons/hicolor/scalable/apps/vellora.svg usr/share/icons/hicolor/48x48/apps/vellora.png \
    usr/share/metainfo/invalid.vellora.vellora.metainfo.xml usr/share/man/man1/vellora.1.gz \
    usr/share/man/man1/vellora-cli.1.gz usr/share/doc/vellora/copyright usr/share/doc/vellora/changelog.gz; do
    grep -qxF "./$path" <<<"$listing" || missing+=("$path")
done
((${#missing[@]} == 0)) || fail "$(basename "$deb") lacks ${missing[*]}"

dpkg-deb -x "$deb" "$out/unpacked"
shown=$("$out/unpacked/usr/bin/vellora-cli" --version)
[[ $shown == "vellora-cli $project_version" ]] || fail "the packaged vellora-cli shows '$shown'"
echo "package: $(basename "$deb"): every installed file in place"

if ! command -v lintian >/dev/null; then
    echo "package: lintian skipped: lintian is missing (scripts/setup.sh installs it on Debian)"
    exit 0
fi
# Warnings fail the step as errors do, as the compilers' warnings do in the project's other builds.
changes="$out/vellora_${project_version}_${arch}.changes"
status=0
report=$(lintian --fail-on error,warning --display-info "$changes" 2>&1) || status=$?
# Lintian's note that it runs as root is no finding about the package.
report=$(grep -vxF 'running with root privileges is not recommended!' <<<"$report" || true)
if [[ -n $report ]]; then
    while IFS= read -r line; do echo "package: lintian: $line"; done <<<"$report"
fi
((status == 0)) || fail "lintian found errors or warnings (exit status $status)"
echo "package: lintian: no error, no warning"
