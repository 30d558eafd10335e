#!/usr/bin/env bash
# Peak memory of optimizing one long animation, next to gifsicle's in the
# same run: a 500-frame 800 x 600 FFmpeg GIF (240 MB of decoded pixels),
# through `zopra-cli optimize --method mbr -j 1` with and without
# verification, `--method best` and `--method max`, and through
# `gifsicle -O3`. Prints the peak resident size,
# the part of it above zopra-cli's own start-up size (its libraries), and
# both as multiples of the decoded pixels.
# Usage: bench/compare-memory.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
cli=$build/cli/zopra-cli
[ -x "$cli" ] || { echo "build zopra-cli first: $cli" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -f lavfi -i testsrc2=size=800x600:rate=25:duration=20 \
  -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/anim.gif"
pixels=$((800 * 600 * 500))

peak() {  # peak resident size in KB of a command
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1 || true
  cat "$work/rss"
}
base=$(peak "$cli" --help)
printf "decoded pixels: %d MB; zopra-cli start-up: %d MB\n\n" $((pixels >> 20)) $((base >> 10))
printf "%-36s %10s %10s %10s %12s\n" "run" "peak MB" "x pixels" "above MB" "above x pix"
row() {
  local name=$1 kb=$2
  awk -v n="$name" -v kb="$kb" -v base="$base" -v px="$pixels" 'BEGIN {
    printf "%-36s %10.0f %10.2f %10.0f %12.2f\n", n, kb / 1024, kb * 1024 / px, (kb - base) / 1024, (kb - base) * 1024 / px }'
}
cp "$work/anim.gif" "$work/a.gif"
row "zopra-cli --method mbr -j 1" "$(peak "$cli" optimize --method mbr -j 1 --dry-run "$work/a.gif")"
row "zopra-cli --method mbr -j 1 --no-verify" "$(peak "$cli" optimize --method mbr -j 1 --dry-run --no-verify "$work/a.gif")"
row "zopra-cli --method best -j 1" "$(peak "$cli" optimize --method best -j 1 --dry-run "$work/a.gif")"
row "zopra-cli --method max -j 1" "$(peak "$cli" optimize --method max -j 1 --dry-run "$work/a.gif")"
row "gifsicle -O3" "$(peak gifsicle -O3 "$work/anim.gif" -o "$work/g.gif")"
