#!/usr/bin/env bash
# Installs what is missing, builds the program alone (no tests or test tools)
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build-run -DBUILD_TESTING=OFF
exec ./build-run/qorvane-tallwick "$@"
