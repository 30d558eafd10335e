#!/usr/bin/env bash
# Optimization: zopra-cli optimize against gifsicle in the same run, on the
# shared corpus files that giflib decodes (copied to a temporary folder; the
# corpus is never touched; files listed as duplicates are left out).
# Files on which gifsicle aborts are left out for all.
# Runs zopra-cli with each method (results into a temporary folder; mbr also
# at one file at a time with verification on, the time reference, and so
# again with --dry-run, writing nothing) and
# gifsicle -O1, -O2, -O3 (in batch mode on copies), best wall-clock time of
# REPEAT runs each, and prints the total bytes and the time of each as ratios
# to gifsicle -O2. A file counts with the smaller of its result and its
# original for both tools: zopra-cli keeps the original when no result is
# smaller.
#   bench/compare-gifsicle.sh [BUILD_DIR]   (default build/release)
#   REPEAT=3                                the default
#   ZOPRA_SHARED_DIR=../shared              where the corpus is
#   ZOPRA_CORPUS_SAMPLE=N                   every Nth corpus file only
#   VIDEO_ONLY=1                            only the video-like sets below
#   VIDEO_BIG=1                             add a 500-frame 800 x 600 clip
#
# Then "max" on video-like GIFs that the script makes itself, in three sets:
# FFmpeg (palettegen + paletteuse over testsrc2, mandelbrot and smptebars,
# 240 x 136 to 800 x 600, bayer, sierra and no dithering, rectangle and
# full-frame differences), ImageMagick (scenes through -layers optimize) and
# gifsicle (--interlace of some of those, and a cellular automaton). Per set
# and in total: bytes of zopra max against gifsicle -O3 (a file whose -O3
# result plays differently, by tools/gifsame.py, counts as its original),
# time of both at one file at a time, and zopra's peak memory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cli="$(pwd)/$build/cli/zopra-cli"
[ -x "$cli" ] || { echo "no $cli: build zopra-cli first" >&2; exit 2; }
command -v gifsicle >/dev/null || { echo "gifsicle is not installed" >&2; exit 2; }
shared=${ZOPRA_SHARED_DIR:-../shared}
[ -f "$shared/corpus/INDEX.tsv" ] || { echo "no corpus in $shared" >&2; exit 2; }
repeat=${REPEAT:-3}
cores=$(nproc)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"

# The files giflib reads completely, copied under numbered names.
ZOPRA_CORPUS_SAMPLE=${ZOPRA_CORPUS_SAMPLE:-1} /usr/bin/python3 - "$shared/corpus" "$work/in" <<'PY'
import ctypes, ctypes.util, os, shutil, sys
corpus, dest = sys.argv[1], sys.argv[2]
step = max(1, int(os.environ.get("ZOPRA_CORPUS_SAMPLE", "1") or 1))
lib = ctypes.CDLL(ctypes.util.find_library("gif") or "libgif.so.7")
lib.DGifOpenFileName.restype = ctypes.c_void_p
lib.DGifOpenFileName.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
lib.DGifSlurp.argtypes = [ctypes.c_void_p]
lib.DGifCloseFile.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
with open(os.path.join(corpus, "INDEX.tsv")) as index:
    rows = [line.rstrip("\n").split("\t") for line in index][1:]
n = 0
for row, cols in enumerate(rows):
    if row % step or not cols[0] or (len(cols) > 14 and cols[14]):
        continue
    path = os.path.join(corpus, cols[0])
    err = ctypes.c_int(0)
    gif = lib.DGifOpenFileName(path.encode(), ctypes.byref(err))
    if not gif:
        continue
    ok = lib.DGifSlurp(gif) == 1
    lib.DGifCloseFile(gif, ctypes.byref(err))
    if ok:
        n += 1
        shutil.copyfile(path, os.path.join(dest, "%05d_%s" % (n, os.path.basename(path))))
PY
# gifsicle aborts on a few files, and in batch mode an abort leaves every
# later file undone: such files are left out for every tool.
crashed=0
for f in "$work"/in/*; do
  for level in 1 2 3; do
    status=0
    gifsicle "-O$level" "$f" -o "$work/probe.gif" >/dev/null 2>&1 || status=$?
    if [ "$status" -gt 128 ]; then
      rm "$f"
      crashed=$((crashed + 1))
      break
    fi
  done
done 2>/dev/null  # the shell's own report of the abort
files=$(ls "$work/in" | wc -l)
[ "$files" -gt 0 ] || { echo "no corpus file decodes" >&2; exit 2; }

# Arithmetic on decimal numbers: calc EXPRESSION
calc() { awk "BEGIN { print ($1) }"; }

# Best wall-clock seconds of $repeat runs of a command; $prepare runs before
# each, outside the timing.
prepare=true
best_time() {
  local best="" t0 t1 t
  for _ in $(seq "$repeat"); do
    $prepare
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    t=$(calc "$t1 - $t0")
    if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

# Total bytes over the inputs, each the smaller of the file of that name in
# folder $1 (when there is one) and the original.
total_bytes() {
  local sum=0 f name o r
  for f in "$work"/in/*; do
    name=$(basename "$f")
    o=$(stat -c %s "$f")
    r=$o
    [ -f "$1/$name" ] && r=$(stat -c %s "$1/$name")
    [ "$r" -lt "$o" ] || r=$o
    sum=$((sum + r))
  done
  echo "$sum"
}

labels=() bytes=() times=()
# The output of a timed run is moved aside, not deleted, before the next:
# on a file system without a journal, files deleted moments before slow
# down the making of new ones (their inodes are passed over for a while),
# which is the benchmark's doing, not the tools'.
mkdir "$work/trash"
set_aside() { if [ -e "$1" ]; then mv "$1" "$(mktemp -d "$work/trash/XXXXXX")/"; fi; }
run_zopra() {  # label, options...
  local label=$1 out="$work/out-${#labels[@]}"
  shift
  clear_out() { set_aside "$out"; mkdir "$out"; }
  prepare=clear_out
  times+=("$(best_time "$cli" optimize "$@" --out "$out" "$work/in")")
  bytes+=("$(total_bytes "$out")")
  labels+=("$label")
}
run_gifsicle() {  # level
  local out="$work/out-${#labels[@]}" level
  copy_in() { set_aside "$out"; cp -r "$work/in" "$out"; }
  prepare=copy_in
  level=$1
  # The file names are taken after each copy.
  gifsicle_batch() { gifsicle --batch "-O$level" "$out"/*; }
  times+=("$(best_time gifsicle_batch)")
  bytes+=("$(total_bytes "$out")")
  labels+=("gifsicle -O$1")
}

if [ "${VIDEO_ONLY:-0}" != 1 ]; then
run_gifsicle 1
run_gifsicle 2
run_gifsicle 3
run_zopra "zopra mbr -j1" --method mbr -j1
run_zopra "zopra mbr -j1 --no-verify" --method mbr -j1 --no-verify
run_zopra "zopra diff -j1" --method diff -j1
run_zopra "zopra best -j1" --method best -j1
run_zopra "zopra mbr -j$cores" --method mbr "-j$cores"
run_zopra "zopra best -j$cores" --method best "-j$cores"
run_zopra "zopra max -j1" --method max -j1
run_zopra "zopra mbr -j1 --dry-run" --method mbr -j1 --dry-run

original=$(total_bytes "$work/in")
ref_bytes=${bytes[1]}
ref_time=${times[1]}
echo "$files corpus files that giflib decodes ($crashed more left out: gifsicle aborts on them), $original bytes"
echo "best of $repeat runs; ratios to gifsicle -O2"
printf '%-28s %12s %8s %9s %8s\n' "tool" "bytes" "bytes/O2" "seconds" "time/O2"
for i in "${!labels[@]}"; do
  printf '%-28s %12d %8.4f %9.3f %8.3f\n' "${labels[$i]}" "${bytes[$i]}" \
    "$(calc "${bytes[$i]} / $ref_bytes")" "${times[$i]}" "$(calc "${times[$i]} / $ref_time")"
done
verdict() { [ "$(calc "$1")" = 1 ] && echo met || echo missed; }
echo "goal: zopra best bytes <= gifsicle -O3 bytes: $(verdict "${bytes[6]} <= ${bytes[2]}")"
echo "goal: zopra mbr -j1 (verified) time <= gifsicle -O2 time: $(verdict "${times[3]} <= $ref_time")"
echo "zopra mbr -j1 time / gifsicle -O2 time: $(calc "${times[3]} / $ref_time") with writes," \
  "$(calc "${times[10]} / $ref_time") with --dry-run (no file written; its bytes are the originals')"
echo "goal: zopra mbr -j1 with writes at most 0.6 of gifsicle -O2's time: $(verdict "${times[3]} <= 0.6 * $ref_time")"
echo "zopra max -j1 bytes / gifsicle -O3 bytes: $(calc "${bytes[9]} / ${bytes[2]}")"
echo "goal: zopra max -j1 bytes at most 0.95 of gifsicle -O3's: $(verdict "${bytes[9]} <= 0.95 * ${bytes[2]}")"
echo "zopra max -j1 time / gifsicle -O3 time: $(calc "${times[9]} / ${times[2]}")"
echo "goal: zopra max -j1 time at most 2.5 times gifsicle -O3's: $(verdict "${times[9]} <= 2.5 * ${times[2]}")"
fi

# ---- Video-like sets ----
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed: no video sets" >&2; exit 0; }
sets="$work/sets"
mkdir -p "$sets/ffmpeg" "$sets/imagemagick" "$sets/gifsicle"
i=0
sizes=(240x136 480x270 800x600)
for src in testsrc2 mandelbrot smptebars; do
  for dither in bayer sierra2_4a none; do
    for diff in rectangle none; do
      size=${sizes[$((i % 3))]}
      i=$((i + 1))
      # Full-size clips are shorter, to keep the run short. The input is
      # cut (-t before -i): palettegen waits for the end of its input.
      seconds=2; [ "$size" = 800x600 ] && seconds=1
      ffmpeg -nostdin -v error -t "$seconds" -f lavfi -i "$src=size=$size:rate=12" \
        -vf "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=$dither:diff_mode=$diff" \
        -y "$sets/ffmpeg/$src-$size-$dither-$diff.gif" </dev/null || true
    done
  done
done
if [ "${VIDEO_BIG:-0}" = 1 ]; then
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=800x600:rate=25:duration=20 \
    -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" -y "$sets/ffmpeg/testsrc2-800x600-500.gif" </dev/null || true
fi
if command -v convert >/dev/null; then
  # A ball moving over a fixed background, a growing bar over a gradient,
  # and a rotating square: each through -layers optimize.
  for scene in 1 2 3; do
    frames=()
    for n in $(seq 0 11); do
      f="$work/frame-$scene-$n.png"
      case $scene in
        1) convert -size 160x120 -seed 7 plasma:fractal -fill red -draw "circle $((20 + n * 10)),60 $((30 + n * 10)),60" "$f" ;;
        2) convert -size 200x100 gradient:navy-gold -fill white -draw "rectangle 10,40 $((20 + n * 14)),60" "$f" ;;
        3) convert -size 120x120 xc:white -fill blue -draw "translate 60,60 rotate $((n * 8)) rectangle -30,-30 30,30" "$f" ;;
      esac
      frames+=("$f")
    done
    convert -delay 8 -loop 0 "${frames[@]}" -layers optimize "$sets/imagemagick/scene$scene.gif" || true
  done
fi
for f in "$sets"/ffmpeg/*-240x136-*.gif; do
  gifsicle --interlace "$f" -o "$sets/gifsicle/interlaced-$(basename "$f")"
done
# A cellular automaton (rule 30 rows scrolling up), two colours, interlaced.
/usr/bin/python3 - "$work/ca" <<'PY'
import os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
w, h = 160, 100
row = [0] * w
row[w // 2] = 1
rows = []
for _ in range(h + 40):
    rows.append(row)
    row = [(30 >> (row[(x - 1) % w] * 4 + row[x] * 2 + row[(x + 1) % w])) & 1 for x in range(w)]
for n in range(40):
    with open(os.path.join(out, "%02d.pbm" % n), "w") as f:
        f.write("P1\n%d %d\n" % (w, h))
        for r in rows[n:n + h]:
            f.write(" ".join(map(str, r)) + "\n")
PY
if command -v convert >/dev/null; then
  convert -delay 5 -loop 0 "$work"/ca/*.pbm "$work/ca.gif" &&
    gifsicle --interlace "$work/ca.gif" -o "$sets/gifsicle/automaton.gif"
fi

# Per set: bytes, time at one file at a time, peak memory.
seconds_of() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); calc "$t1 - $t0"; }
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
gifsame="$shared/tools/gifsame.py"
printf '\n%-12s %6s %12s %12s %12s %8s %9s %9s %8s %8s\n' set files original "gifsicle-O3" "zopra-max" "max/O3" "O3 s" "max s" "time" "peak MB"
all_o=0 all_g=0 all_z=0 all_tg=0 all_tz=0 all_peak=0 verdict_sets=met
for set in ffmpeg imagemagick gifsicle; do
  dir="$sets/$set"
  n=$(ls "$dir" | wc -l)
  [ "$n" -gt 0 ] || continue
  g="$work/g-$set" z="$work/z-$set"
  rm -rf "$g" "$z"; mkdir "$g" "$z"
  tg=$(seconds_of bash -c 'for f in "$1"/*; do gifsicle -O3 "$f" -o "$2/$(basename "$f")"; done' _ "$dir" "$g")
  tz=$(seconds_of "$cli" optimize --method max -j1 --out "$z" "$dir")
  peak=$(peak_kb "$cli" optimize --method max -j1 --dry-run --out "$z" "$dir")
  o=0 gb=0 zb=0
  for f in "$dir"/*; do
    name=$(basename "$f")
    os=$(stat -c %s "$f")
    gs=$os
    if [ -f "$g/$name" ] && [ "$(stat -c %s "$g/$name")" -lt "$os" ]; then
      /usr/bin/python3 "$gifsame" "$f" "$g/$name" >/dev/null 2>&1 && gs=$(stat -c %s "$g/$name")
    fi
    zs=$os
    [ -f "$z/$name" ] && [ "$(stat -c %s "$z/$name")" -lt "$os" ] && zs=$(stat -c %s "$z/$name")
    o=$((o + os)); gb=$((gb + gs)); zb=$((zb + zs))
  done
  printf '%-12s %6d %12d %12d %12d %8.4f %9.2f %9.2f %8.2f %8.1f\n' "$set" "$n" "$o" "$gb" "$zb" \
    "$(calc "$zb / $gb")" "$tg" "$tz" "$(calc "$tz / $tg")" "$(calc "$peak / 1024")"
  [ "$(calc "$zb / $gb <= 0.95")" = 1 ] || verdict_sets=missed
  all_o=$((all_o + o)); all_g=$((all_g + gb)); all_z=$((all_z + zb))
  all_tg=$(calc "$all_tg + $tg"); all_tz=$(calc "$all_tz + $tz")
  [ "$peak" -gt "$all_peak" ] && all_peak=$peak
done
printf '%-12s %6s %12d %12d %12d %8.4f %9.2f %9.2f %8.2f %8.1f\n' total "" "$all_o" "$all_g" "$all_z" \
  "$(calc "$all_z / $all_g")" "$all_tg" "$all_tz" "$(calc "$all_tz / $all_tg")" "$(calc "$all_peak / 1024")"
echo "goal: max bytes <= 0.95 of gifsicle -O3 on every set: $verdict_sets; in total: $( [ "$(calc "$all_z / $all_g <= 0.95")" = 1 ] && echo met || echo missed)"
echo "goal: max time <= 2.5x gifsicle -O3 (one file at a time): $( [ "$(calc "$all_tz <= 2.5 * $all_tg")" = 1 ] && echo met || echo missed)"
