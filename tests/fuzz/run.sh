#!/usr/bin/env bash
# Runs a fuzz target for about SECONDS seconds:
#   tests/fuzz/run.sh BUILD_DIR SECONDS [TARGET]
# TARGET is gif_fuzzer (the GIF reader and writer, the default) or
# optimizer_fuzzer (the optimization pipeline). BUILD_DIR is a build configured with -DZOPRA_FUZZ=ON and clang. The fuzzer
# starts from a copy of the seeds and of the inputs that once crashed, so the
# checked-in files never change. Any crash, leak, timeout, memory blow-up or
# sanitizer report fails the run; the input that caused it is kept under
# BUILD_DIR/fuzz-run/artifacts/.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [TARGET]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
target=${3:-gif_fuzzer}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/tests/fuzz/$target"
if [ ! -x "$fuzzer" ]; then
  echo "$fuzzer is missing: build $build with -DZOPRA_FUZZ=ON first" >&2
  exit 1
fi

work="$build/fuzz-run/$target"
rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/seeds/* "$work/corpus/"
find "$here/../fuzz-regressions" -mindepth 2 -type f ! -name '*.cpp' ! -name '*.txt' \
  -exec cp {} "$work/corpus/" \; 2>/dev/null || true

log="$work/fuzz.log"
echo "fuzzing for ${seconds}s; log in $log"
status=0
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$fuzzer" "$work/corpus" \
    -dict="$here/gif.dict" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=2048 \
    -timeout=10 \
    -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" >"$log" 2>&1 || status=$?

# libFuzzer stops at the first fault with a non-zero status; a sanitizer
# report that did not stop it still fails the run.
if [ "$status" -ne 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: (Address|UndefinedBehavior|Leak)Sanitizer)|runtime error:' "$log"; then
  tail -n 60 "$log" >&2
  echo "fuzzing found a fault (status $status); inputs kept in $work/artifacts/" >&2
  exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
echo "fuzzing: no faults"
