#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the release
# build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# and time-boxed fuzz runs of the GIF reader and writer and of the optimizer.
#   FUZZ_SECONDS=60  length of the fuzz run (0 skips it)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOPRA_SANITIZE=ON -DZOPRA_BENCH=OFF
cmake --build build/asan
# Corpus-wide tests take every 5th corpus file here: the release run covers all.
ZOPRA_CORPUS_SAMPLE=5 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

seconds=${FUZZ_SECONDS:-60}
if [ "$seconds" -gt 0 ]; then
  echo "== fuzzing the GIF reader and writer for ${seconds}s"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOPRA_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
  cmake --build build/fuzz
  tests/fuzz/run.sh build/fuzz "$seconds" gif_fuzzer
  echo "== fuzzing the optimization pipeline for $((seconds / 2))s"
  tests/fuzz/run.sh build/fuzz "$((seconds / 2))" optimizer_fuzzer
fi
echo "== all tests passed"
