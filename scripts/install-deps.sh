#!/usr/bin/env bash
# Installs the Debian packages and npm modules the build and the tests need.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsqlite3-dev nlohmann-json3-dev libssl-dev libcurl4-openssl-dev libbrotli-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev webkit2gtk-driver
  xvfb xauth sqlite3 chromium ca-certificates fonts-noto-color-emoji fonts-dejavu-core
  libidn2-dev python3-aiosmtpd openssl
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's spreadsheet library and the browser-test driver. Never let a tool
# download a browser: the tests use Debian's chromium.
if [ -f package-lock.json ]; then
  export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
