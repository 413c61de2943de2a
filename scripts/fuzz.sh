#!/usr/bin/env bash
# Builds the whole back end with its tests and the libFuzzer targets with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-fuzz/; the unit
# tests there are the sanitizer run of scripts/test.sh), then runs every fuzz
# target for a bounded time, as many at once as there are cores. A crash, a
# sanitizer report or a leak fails the run.
#
#   bash scripts/fuzz.sh            build, then fuzz
#   bash scripts/fuzz.sh --build    build only
#   bash scripts/fuzz.sh --run      fuzz only (after a build)
set -euo pipefail
cd "$(dirname "$0")/.."

step=${1:-all}
seconds=${QORVANE_FUZZ_SECONDS:-60}
build=build-fuzz
targets=(dispatch base64 mail_address mail_message)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"

if [ "$step" != --run ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQORVANE_FUZZ=ON -DQORVANE_WERROR=ON -DBUILD_TESTING=ON -DQORVANE_GUI=OFF -DQORVANE_BENCH=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
[ "$step" = --build ] && exit 0

# Each target works on a copy of its seeds so the checked-in ones stay as they
# are, and its own data folder goes under its TMPDIR, removed with the rest.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_target() {
  local target=$1 log="$build/fuzz_$1.log"
  mkdir -p "$work/$target/corpus" "$work/$target/tmp"
  cp -r "fuzz/corpus/$target/." "$work/$target/corpus/"
  # libFuzzer is chatty: keep its log, show the end of it only when it fails.
  if ! TMPDIR="$work/$target/tmp" ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$build/fuzz_$target-" "$work/$target/corpus" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz_$target failed; full log in $log" >&2
    return 1
  fi
  echo "fuzz_$target ran ${seconds}s clean: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs"
}
export -f run_target
export build seconds work
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_target {}'
