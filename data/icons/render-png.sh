#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the committed 48 px icon from vellora.svg (ImageMagick); run again after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
convert -background none -density 384 vellora.svg -resize 48x48 -strip -depth 8 PNG32:vellora-48.png
