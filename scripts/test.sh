#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: a bounded run of the
# fuzz target, the whole suite on the normal build, then the back-end tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# Warnings are errors wherever the tests build.
bash scripts/build.sh build -DQORVANE_WERROR=ON -DBUILD_TESTING=ON
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQORVANE_WERROR=ON -DBUILD_TESTING=ON -DQORVANE_SANITIZE=ON -DQORVANE_GUI=OFF -DQORVANE_BENCH=OFF
bash scripts/fuzz.sh

(cd build && ctest --output-on-failure -j "$jobs")
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -L unit)
