#!/usr/bin/env bash
# Optimization: zopra-cli optimize against gifsicle in the same run, on the
# shared corpus files that giflib decodes (copied to a temporary folder; the
# corpus is never touched; files listed as duplicates are left out).
# Files on which gifsicle aborts are left out for all.
# Runs zopra-cli with each method (results into a temporary folder; mbr also
# at one file at a time with verification on, the time reference) and
# gifsicle -O1, -O2, -O3 (in batch mode on copies), best wall-clock time of
# REPEAT runs each, and prints the total bytes and the time of each as ratios
# to gifsicle -O2. A file counts with the smaller of its result and its
# original for both tools: zopra-cli keeps the original when no result is
# smaller.
#   bench/compare-gifsicle.sh [BUILD_DIR]   (default build/release)
#   REPEAT=3                                the default
#   ZOPRA_SHARED_DIR=../shared              where the corpus is
#   ZOPRA_CORPUS_SAMPLE=N                   every Nth corpus file only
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
run_zopra() {  # label, options...
  local label=$1 out="$work/out-${#labels[@]}"
  shift
  clear_out() { rm -rf "$out"; mkdir "$out"; }
  prepare=clear_out
  times+=("$(best_time "$cli" optimize "$@" --out "$out" "$work/in")")
  bytes+=("$(total_bytes "$out")")
  labels+=("$label")
}
run_gifsicle() {  # level
  local out="$work/out-${#labels[@]}" level
  copy_in() { rm -rf "$out"; cp -r "$work/in" "$out"; }
  prepare=copy_in
  level=$1
  # The file names are taken after each copy.
  gifsicle_batch() { gifsicle --batch "-O$level" "$out"/*; }
  times+=("$(best_time gifsicle_batch)")
  bytes+=("$(total_bytes "$out")")
  labels+=("gifsicle -O$1")
}

run_gifsicle 1
run_gifsicle 2
run_gifsicle 3
run_zopra "zopra mbr -j1" --method mbr -j1
run_zopra "zopra mbr -j1 --no-verify" --method mbr -j1 --no-verify
run_zopra "zopra diff -j1" --method diff -j1
run_zopra "zopra best -j1" --method best -j1
run_zopra "zopra mbr -j$cores" --method mbr "-j$cores"
run_zopra "zopra best -j$cores" --method best "-j$cores"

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
