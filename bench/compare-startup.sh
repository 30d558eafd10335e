#!/usr/bin/env bash
# What a script that calls zopra-cli once per file pays: the start-up time
# of `zopra-cli info small.gif` against `gifsicle --info small.gif` (goal:
# no slower), and the peak resident size of `zopra-cli optimize --method mbr
# -j 1` on a 500-frame 800 x 600 FFmpeg GIF as a multiple of its decoded
# pixels, raw, libraries included (goal: at most 1.2).
# Usage: bench/compare-startup.sh [BUILD_DIR]   (default build/release)
#   RUNS=300   calls per program for the start-up time (best of 3 rounds)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/release}
cli=$build/cli/zopra-cli
runs=${RUNS:-300}
[ -x "$cli" ] || { echo "build zopra-cli first: $cli" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gifsicle is needed (apt-get install gifsicle)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small GIF: 16 x 16, two frames.
ffmpeg -v error -f lavfi -i testsrc2=size=16x16:rate=10:duration=0.2 "$work/small.gif"

# Best of three rounds of RUNS calls, in milliseconds per call.
per_call() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    local ms=$(((end - start) / runs))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e6 }'
}
zopra=$(per_call "$cli" info "$work/small.gif")
gifsicle=$(per_call gifsicle --info "$work/small.gif")
printf "start-up, ms per call (best of 3 x %d calls)\n" "$runs"
printf "  zopra-cli info small.gif      %8s\n" "$zopra"
printf "  gifsicle --info small.gif     %8s\n" "$gifsicle"
awk -v z="$zopra" -v g="$gifsicle" 'BEGIN { printf "  ratio zopra/gifsicle          %8.2f   (goal: at most 1.00)\n\n", z / g }'

ffmpeg -v error -f lavfi -i testsrc2=size=800x600:rate=25:duration=20 \
  -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" "$work/anim.gif"
pixels=$((800 * 600 * 500))
/usr/bin/time -f "%M" -o "$work/rss" "$cli" optimize --method mbr -j 1 --dry-run "$work/anim.gif" >/dev/null
kb=$(cat "$work/rss")
printf "peak memory, optimize --method mbr -j 1 on 500 frames of 800 x 600\n"
awk -v kb="$kb" -v px="$pixels" 'BEGIN {
  printf "  peak %.0f MB, decoded pixels %.0f MB: %.2f x   (goal: at most 1.20)\n", kb / 1024, px / 1048576, kb * 1024 / px }'
