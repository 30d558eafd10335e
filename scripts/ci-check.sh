#!/usr/bin/env bash
# Runs the test command on a clean clone of HEAD, as CI does, beside the
# same ../shared. Usage: scripts/ci-check.sh [FUZZ_SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "$(dirname "$top")/ci-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/main"
ln -s "$(cd "$top/../shared" && pwd)" "$work/shared"
cd "$work/main"
FUZZ_SECONDS=${1:-60} .ci/run
