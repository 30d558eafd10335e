#!/usr/bin/env bash
# A folder of many small GIFs: `zopra-cli optimize --method mbr` at one file
# at a time (-j 1) and at two (-j 2), results written into a target folder
# (every file flushed and renamed into place), and both again with
# --dry-run (nothing written). Prints files per second and
# the peak resident size of each, the -j 2 rate as a multiple of the -j 1
# rate, and the peak of a run over a tenth of the files beside it (memory
# stays flat when the two peaks are close).
#   bench/compare-scale.sh [BUILD_DIR] [COUNT]   (default build/release, 100000)
#   SCALE_DIR=/path                              where the files are made
#                                                (default a temporary folder)
# The files are made in a temporary folder from a few small sources (FFmpeg
# clips and gifsicle variations of them), each copy with its number in a
# comment so that no two are the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
count=${2:-100000}
cli="$(pwd)/$build/cli/zopra-cli"
[ -x "$cli" ] || { echo "no $cli: build zopra-cli first" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gifsicle is not installed" >&2; exit 2; }

work=$(mktemp -d "${SCALE_DIR:-${TMPDIR:-/tmp}}/zopra-scale.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/in" "$work/small"

# A few small sources: FFmpeg clips of 4 to 8 frames at 32 x 24 to 96 x 64,
# and gifsicle's unoptimized and interlaced variations of them.
n=0
for src in testsrc2 mandelbrot smptebars rgbtestsrc; do
  for size in 32x24 64x48 96x64; do
    n=$((n + 1))
    # The input is cut (-t before -i): palettegen waits for its end.
    ffmpeg -nostdin -v error -t "0.$((4 + n % 5))" -f lavfi -i "$src=size=$size:rate=10" \
      -vf "split[a][b];[a]palettegen=max_colors=$((16 + n * 8))[p];[b][p]paletteuse=dither=none" \
      -y "$work/src/$n.gif" </dev/null
    # Frames of the whole screen each (one colour table first, which
    # unoptimizing needs).
    gifsicle -w --colors=255 "$work/src/$n.gif" | gifsicle -w --unoptimize -o "$work/src/$n-u.gif"
    gifsicle -w --interlace "$work/src/$n.gif" -o "$work/src/$n-i.gif"
  done
done

# COUNT copies, each with its own comment, in one folder; the first tenth
# linked into another.
/usr/bin/python3 - "$work/src" "$work/in" "$work/small" "$count" <<'PY'
import os, sys
src, dest, small, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sources = [open(os.path.join(src, f), "rb").read() for f in sorted(os.listdir(src))]
for i in range(count):
    data = sources[i % len(sources)]
    # A comment extension just before the trailer.
    text = b"copy %d" % i
    comment = b"\x21\xfe" + bytes([len(text)]) + text + b"\x00"
    with open(os.path.join(dest, "%06d.gif" % i), "wb") as f:
        f.write(data[:-1] + comment + data[-1:])
    # A tenth of them, for the peak memory of a smaller run.
    if i < count // 10:
        os.link(os.path.join(dest, "%06d.gif" % i), os.path.join(small, "%06d.gif" % i))
PY
bytes=$(du -sb "$work/in" | cut -f1)

calc() { awk "BEGIN { print ($1) }"; }
# Seconds and peak resident KB of one run into a new target folder. The
# folders of earlier runs stay until the end: on a file system without a
# journal, files deleted moments before slow down the making of new ones.
run() {  # jobs, folder, files, target folder's name, more options
  local out="$work/$4"
  mkdir "$out"
  sync
  local t0 t1 kb
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/rss" "$cli" optimize --method mbr "-j$1" ${5:-} --out "$out" "$2" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  kb=$(cat "$work/rss")
  echo "$(calc "$t1 - $t0") $kb $3"
}
echo "$count small GIFs ($(calc "$bytes / 1048576") MB) in one folder; zopra-cli optimize --method mbr --out DIR"
printf '%-8s %8s %10s %10s %10s\n' run files seconds "files/s" "peak MB"
row() {  # label, seconds, kb, files
  printf '%-8s %8d %10.2f %10.0f %10.1f\n' "$1" "$4" "$2" "$(calc "$4 / $2")" "$(calc "$3 / 1024")"
}
read -r ts ks fs <<<"$(run 1 "$work/small" $((count / 10)) out-small)"
row "-j 1" "$ts" "$ks" "$fs"
read -r t1 k1 f1 <<<"$(run 1 "$work/in" "$count" out-1)"
row "-j 1" "$t1" "$k1" "$f1"
read -r t2 k2 f2 <<<"$(run 2 "$work/in" "$count" out-2)"
row "-j 2" "$t2" "$k2" "$f2"
# The same without writing, for the share of the writes.
read -r d1 dk1 df1 <<<"$(run 1 "$work/in" "$count" out-d1 --dry-run)"
row "-j 1 dry" "$d1" "$dk1" "$df1"
read -r d2 dk2 df2 <<<"$(run 2 "$work/in" "$count" out-d2 --dry-run)"
row "-j 2 dry" "$d2" "$dk2" "$df2"
echo "-j 2 rate / -j 1 rate: $(calc "$t1 / $t2") (with --dry-run: $(calc "$d1 / $d2"))"
echo "peak at $count files / peak at $((count / 10)): $(calc "$k1 / $ks")"
echo "goal: -j 2 at least 1.8 times the -j 1 rate: $( [ "$(calc "$t1 / $t2 >= 1.8")" = 1 ] && echo met || echo missed)"
