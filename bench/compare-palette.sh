#!/usr/bin/env bash
# Palette reduction: zopra-cli palette against ImageMagick and pngquant in
# the same run. Makes a 1920 x 1080 photo-like picture (ImageMagick plasma
# with a fixed seed), reduces it to 256 colours with Floyd-Steinberg error
# diffusion with each tool (zopra: octree palette built on the picture
# reduced to 100 x 100, then dithering; ImageMagick: -colors 256 -dither
# FloydSteinberg to GIF; pngquant: 256 colours, its own dithering, to PNG),
# best wall-clock and processor time of REPEAT runs each, and prints each
# time as a ratio to zopra's, the file sizes and each result's PSNR against
# the original; then the time of each stage of zopra's reduction.
#   bench/compare-palette.sh [BUILD_DIR]   (default build/release)
#   REPEAT=3 SEED=4242 SIZE=1920x1080      the defaults
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli="$(pwd)/$build/cli/zopra-cli"
helper="$(pwd)/$build/bench/zopra_palette_bench"
[ -x "$cli" ] || { echo "no $cli: build zopra-cli first" >&2; exit 2; }
[ -x "$helper" ] || { echo "no $helper: build zopra_palette_bench first" >&2; exit 2; }
for tool in convert pngquant; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
repeat=${REPEAT:-3}
seed=${SEED:-4242}
size=${SIZE:-1920x1080}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo="$work/photo.png"
convert -size "$size" -seed "$seed" plasma:fractal "$photo"

# "WALL CPU": the best wall-clock and the best processor (user + system)
# seconds of $repeat runs of a command. The processor time is the steadier
# figure on a machine shared with other work.
best_time() {
  local best_wall="" best_cpu="" line wall cpu
  for _ in $(seq "$repeat"); do
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )
    wall=$(echo "$line" | awk '{ print $1 }')
    cpu=$(echo "$line" | awk '{ print $2 + $3 }')
    if [ -z "$best_wall" ] || awk -v t="$wall" -v b="$best_wall" 'BEGIN { exit !(t < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v t="$cpu" -v b="$best_cpu" 'BEGIN { exit !(t < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

read -r w_zopra c_zopra < <(best_time "$cli" palette "$photo" "$work/zopra.gif" --palette octree:256 --diffuse)
read -r w_im c_im < <(best_time convert "$photo" -dither FloydSteinberg -colors 256 "$work/magick.gif")
read -r w_pq c_pq < <(best_time pngquant --force --floyd=1 --output "$work/pngquant.png" 256 "$photo")

echo "palette reduction of a $size plasma picture (seed $seed) to 256 colours with error diffusion, best of $repeat"
printf '%-32s %8s %8s %8s %8s %9s %10s\n' tool "wall s" ratio "cpu s" ratio "PSNR dB" bytes
row() {
  local name=$1 wall=$2 cpu=$3 file=$4
  printf '%-32s %8.3f %7.2fx %8.3f %7.2fx %9s %10d\n' "$name" "$wall" \
    "$(awk -v a="$wall" -v b="$w_zopra" 'BEGIN { print a / b }')" "$cpu" \
    "$(awk -v a="$cpu" -v b="$c_zopra" 'BEGIN { print a / b }')" \
    "$("$helper" --psnr "$photo" "$file")" "$(stat -c %s "$file")"
}
row "zopra-cli palette octree:256" "$w_zopra" "$c_zopra" "$work/zopra.gif"
row "ImageMagick -colors 256" "$w_im" "$c_im" "$work/magick.gif"
row "pngquant 256 --floyd=1" "$w_pq" "$c_pq" "$work/pngquant.png"
echo "(ratios: the tool's time over zopra's)"
"$helper" "$photo" "$repeat"
