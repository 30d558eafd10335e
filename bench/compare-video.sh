#!/usr/bin/env bash
# Video to GIF: zopra-cli video2gif against ffmpeg's palettegen/paletteuse in
# the same run. Makes a 640 x 360, 30-second test clip (ffmpeg's testsrc2,
# H.264 in MP4), converts it with both (best of REPEAT runs each) and prints
# the time ratio, both file sizes and each result's PSNR against the
# clip's decoded frames (RGB, frame by frame).
#   bench/compare-video.sh [BUILD_DIR]     (default build/release)
#   REPEAT=3 SECONDS_LONG=30 RATE=25       the defaults
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli="$build/cli/zopra-cli"
[ -x "$cli" ] || { echo "no $cli: build zopra-cli first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
repeat=${REPEAT:-3}
seconds=${SECONDS_LONG:-30}
rate=${RATE:-25}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clip="$work/clip.mp4"
ffmpeg -v error -f lavfi -i "testsrc2=size=640x360:rate=$rate:duration=$seconds" \
  -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "$clip"

# best wall-clock seconds of $repeat runs of a command
best_time() {
  local best="" t0 t1 t
  for _ in $(seq "$repeat"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.3f' "$best"
}

# average PSNR (RGB) of a GIF against the clip, frame by frame
psnr() {
  ffmpeg -v info -nostats -i "$clip" -i "$1" -lavfi \
    "[0:v]setpts=N/TB,format=rgb24[a];[1:v]setpts=N/TB,format=rgb24[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*PSNR r:.* average:\([0-9.]*\|inf\).*/\1/p' | tail -1
}

ours="$work/zopra.gif"
theirs="$work/ffmpeg.gif"
t_ours=$(best_time "$cli" video2gif "$clip" "$ours")
t_theirs=$(best_time ffmpeg -v error -y -i "$clip" \
  -filter_complex "[0:v]split[a][b];[a]palettegen[p];[b][p]paletteuse" "$theirs")

frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
echo "clip: 640 x 360, ${seconds} s at ${rate} frames a second, $frames frames (testsrc2, H.264)"
printf '%-34s %10s %14s %10s\n' "converter" "time (s)" "size (bytes)" "PSNR (dB)"
printf '%-34s %10s %14s %10s\n' "zopra-cli video2gif" "$t_ours" "$(stat -c %s "$ours")" "$(psnr "$ours")"
printf '%-34s %10s %14s %10s\n' "ffmpeg palettegen,paletteuse" "$t_theirs" "$(stat -c %s "$theirs")" "$(psnr "$theirs")"
awk -v a="$t_ours" -v b="$t_theirs" 'BEGIN { printf "time ratio zopra/ffmpeg: %.2fx (goal: at most 1.0x)\n", a / b }'
