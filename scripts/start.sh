#!/usr/bin/env bash
# Installs what is missing, builds Zopra and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
if [ -x build/release/app/zopra ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/release/app/zopra "$@"
fi
if [ -x build/release/app/zopra ]; then
  echo "No display found: running zopra-cli (start Zopra's window from a desktop session)." >&2
fi
exec build/release/cli/zopra-cli "${@:---help}"
