#!/usr/bin/env bash
# Sets up, builds and starts Vellora. The window is not built yet: until it is, this starts the
# command-line tool on the same core (vellora-cli ARGS..., its usage when no ARGS are given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build" -DVELLORA_BUILD_TESTS=OFF
echo "Vellora's window does not exist yet; starting the command-line tool." >&2
if (($# == 0)); then
    exec "$root/build/cli/vellora-cli" --help
fi
exec "$root/build/cli/vellora-cli" "$@"
