#!/usr/bin/env bash
# Installs what is missing, builds Zopra and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
if [ -x build/release/app/zopra ]; then
  exec build/release/app/zopra "$@"
fi
exec build/release/cli/zopra-cli "${@:---help}"
