#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Vellora needs to build, test and benchmark. Safe to run again: it only
# touches apt when something is missing.
set -euo pipefail

packages=(
    cmake g++ clang ninja-build        # build: GCC, and clang for the second compiler CI builds with
    libicu-dev                         # collation and code pages
    libgtest-dev                       # unit tests
    qt6-base-dev                       # the window: Qt 6 Widgets, and Qt Test for the model tests
    libxcb1-dev                        # and the window manager's close request under a modal dialog (X11)
    qt6-tools-dev qt6-l10n-tools       # and its translations: LinguistTools for CMake, lupdate and lrelease
    qt6-tools-dev-tools                # (the tools package's own dependencies for CMake)
    qt6-translations-l10n              # and Qt's own texts in Russian, which the translation tests load
    xvfb xauth xdotool python3-xlib    # tests of a person's path in a real X server (python3-xlib: a close request)
    xclip                              # and the clipboard as another program reads it
    libsm-dev libice-dev               # and the end of the desktop session, from a session manager of the tests'
    desktop-file-utils appstream       # the install tests validate the desktop entry and the metainfo
    groff-base man-db                  # and render the manual page
    clang libclang-rt-14-dev           # the fuzz targets: clang 14 and its libFuzzer runtime
    python3                            # the shared data generators used by the benchmarks
    build-essential dpkg-dev debhelper # the Debian package (scripts/package.sh)
    lintian                            # and its check
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
