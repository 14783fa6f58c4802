#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# debian-flags.sh CXX SOURCE_DIR BUILD_DIR: compiles the sources of the core libraries and of vellora-cli that call
# the C library with the flags a Debian package build gives (dpkg-buildflags: -O2, -D_FORTIFY_SOURCE=2, the stack
# protector, format checks), the project's warnings and -Werror. _FORTIFY_SOURCE marks the results of calls such
# as ftruncate, read and write as never to be ignored, which shows only under those flags, so a package build would
# warn where the project's own builds do not. The calls come from the C headers, so the sources that include one
# are those compiled; two at a time.
set -euo pipefail
cxx=$1
source=$(cd "$2" && pwd)
build=$3
command -v dpkg-buildflags >/dev/null || { echo "skipped: dpkg-buildflags is missing (dpkg-dev)"; exit 77; }
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
includes="-I$build/version/include"
for library in threads files text formats catalogue storage recognition import cli; do
    includes+=" -I$source/$library/include -I$source/$library"
done
c_headers='#include <(unistd|stdio|stdlib|fcntl|dirent|pwd|spawn|sys/[a-z]+)\.h>|#include <c(stdio|stdlib)>'
mapfile -t sources < <(grep -lE "$c_headers" "$source"/{threads,files,text,formats,catalogue,storage,recognition,import,cli}/*.cpp)
((${#sources[@]} > 0)) || { echo "debian-flags: no source calls the C library?"; exit 1; }
log=$(mktemp "${TMPDIR:-/tmp}/vellora-debian-flags-XXXXXX")
trap 'rm -f "$log"' EXIT
# shellcheck disable=SC2086 # the flags are words
if ! printf '%s\0' "${sources[@]}" | xargs -0 -P 2 -I{} sh -c \
    "'$cxx' -std=c++20 $flags -Wall -Wextra -Wpedantic -Werror $includes -c -o /dev/null '{}' >>'$log' 2>&1 ||
     { echo 'debian-flags: {} does not build warning-free under Debian flags' >>'$log'; exit 1; }"; then
    cat "$log"
    exit 1
fi
echo "debian-flags: ${#sources[@]} sources build warning-free under: $flags"
