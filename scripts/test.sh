#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   build/       g++, the program and everything: all tests (unit, the page's
#                browser tests side by side, the real window)
#   build-fuzz/  clang under AddressSanitizer and UndefinedBehaviorSanitizer:
#                the unit tests again, and a bounded run of every fuzz target
#   build-tsan/  g++ under ThreadSanitizer: the test programs that run code
#                on several threads (target threaded_tests) and their tests
# Ends with the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
timings=()
# Processor seconds used by the finished children so far (user and system),
# so that a step's cost shows apart from how busy the machine was.
# `times` runs in this shell (a command substitution would ask a subshell,
# whose children are none), so its answer goes through a file.
cpu_file=$(mktemp)
trap 'rm -f "$cpu_file"' EXIT
child_cpu() {
  times >"$cpu_file"
  cpu_now=$(awk 'NR == 2 { gsub(/[ms]/, " "); print int($1 * 60 + $2 + $3 * 60 + $4) }' "$cpu_file")
}
step() {
  local name=$1 start=$SECONDS cpu
  child_cpu
  cpu=$cpu_now
  shift
  "$@"
  child_cpu
  timings+=("$(printf '%5ds %6ds  %s' $((SECONDS - start)) $((cpu_now - cpu)) "$name")")
}
in_dir() { (cd "$1" && shift && "$@"); }

step "dependencies" bash scripts/install-deps.sh
# Warnings are errors wherever the tests build.
step "build (g++)" bash scripts/build.sh build -DQORVANE_WERROR=ON -DBUILD_TESTING=ON
step "build-fuzz (clang, sanitizers)" bash scripts/fuzz.sh --build
step "build-tsan (g++, threads)" bash -c '
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQORVANE_WERROR=ON -DBUILD_TESTING=ON \
    -DQORVANE_GUI=OFF -DQORVANE_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  cmake --build build-tsan --target threaded_tests -j "$(nproc)"'

step "tests (build)" in_dir build ctest --output-on-failure -j "$jobs"
step "unit tests (build-fuzz, sanitizers)" in_dir build-fuzz \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -L unit
# Without address randomisation: ThreadSanitizer's fixed memory layout can
# collide with a kernel's wider random mappings. The three backup stress tests
# are left out: their threads are SQLite's connections, a killed child process
# and a shop of hundreds of megabytes, which the sanitizer does not see into or
# takes many minutes over; the worker and its merged runs stay covered by the
# instant-backup tests.
step "threaded tests (build-tsan)" in_dir build-tsan env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R ctest --output-on-failure -j "$jobs" -L unit \
  -E 'SnapshotsTakenInSteps|BackupsKilledAtRandomMoments|InstantBackupsOfALargeShop'
step "fuzz targets" bash scripts/fuzz.sh --run

echo "All tests passed. Time per step on $jobs cores (wall, processor; load $(cut -d' ' -f1-3 /proc/loadavg)):"
printf '  %s\n' "${timings[@]}"
child_cpu
echo "  $(printf '%5ds %6ds' "$SECONDS" "$cpu_now")  in all"
