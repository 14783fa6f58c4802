#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# setup.sh [window|all]: installs the Debian packages Vellora needs. "window": what the window and vellora-cli
# need to build and run (scripts/run.sh); "all", the default: that and everything the tests, the benchmarks,
# the fuzz targets and the Debian package need (scripts/test.sh). Safe to run again: it only touches apt when
# something is missing, and waits (up to ten minutes) for another package manager that holds the dpkg lock.
set -euo pipefail

set_name=${1:-all}

window=(
    cmake g++ ninja-build              # build
    libicu-dev                         # collation and code pages
    libxml2-dev libzip-dev zlib1g-dev  # FB2 and EPUB (XML), archives (ZIP); zlib for the bench's own inflater
    pkg-config                         # which finds libzip (its CMake file wants the zip-tools programs)
    qt6-base-dev                       # the window: Qt 6 Widgets (Qt Test, for the tests and benches, comes with it)
    libxcb1-dev                        # and the window manager's close request under a modal dialog (X11)
    qt6-tools-dev qt6-l10n-tools       # and its translations: LinguistTools for CMake, lupdate and lrelease
    qt6-tools-dev-tools                # (the tools package's own dependencies for CMake)
    qt6-translations-l10n              # and Qt's own texts in Russian
)
rest=(
    clang                              # the second compiler CI builds with
    libgtest-dev                       # unit tests
    xvfb xauth xdotool python3-xlib    # tests of a person's path in a real X server (python3-xlib: a close request)
    xclip                              # and the clipboard as another program reads it
    libsm-dev libice-dev               # and the end of the desktop session, from a session manager of the tests'
    desktop-file-utils appstream       # the install tests validate the desktop entry and the metainfo
    groff-base man-db                  # and render the manual page
    libclang-rt-14-dev                 # the fuzz targets: clang 14 and its libFuzzer runtime
    python3                            # the shared data generators used by the benchmarks
    build-essential dpkg-dev debhelper # the Debian package (scripts/package.sh)
    lintian                            # and its check
)

case $set_name in
window) packages=("${window[@]}") ;;
all) packages=("${window[@]}" "${rest[@]}") ;;
*)
    echo "usage: scripts/setup.sh [window|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    # Another package manager (an unattended upgrade, a desktop's updater) may hold the lock for a while.
    wait_for_lock=(-o DPkg::Lock::Timeout=600)
    $sudo apt-get "${wait_for_lock[@]}" update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_for_lock[@]}" install -y "${missing[@]}"
fi
