#!/usr/bin/env bash
# Builds the libFuzzer target with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it for a bounded time; a crash, a
# sanitizer report or a leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${QORVANE_FUZZ_SECONDS:-60}
build=build-fuzz
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQORVANE_FUZZ=ON -DQORVANE_WERROR=ON -DBUILD_TESTING=ON -DQORVANE_GUI=OFF -DQORVANE_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target fuzz_dispatch -j "$(nproc)"

# Work on a copy of the seed corpus so the checked-in seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/tmp"
cp fuzz/corpus/* "$work/corpus"/
# The target's own data folder goes under TMPDIR, so it is removed with the rest.
# libFuzzer is chatty: keep its log, show the end of it only when it fails.
log="$build/fuzz.log"
if ! TMPDIR="$work/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/fuzz_dispatch" -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=1 \
  -artifact_prefix="$build/" "$work/corpus" >"$log" 2>&1; then
  tail -n 80 "$log"
  echo "fuzz_dispatch failed; full log in $log" >&2
  exit 1
fi
echo "fuzz_dispatch ran ${seconds}s clean: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs"
