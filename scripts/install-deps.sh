#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build, run and test Kalvix Lite.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config ccache git ca-certificates clang-format \
  libsqlite3-dev sqlite3 nlohmann-json3-dev libasio-dev libcpp-httplib-dev \
  libcurl4-openssl-dev libssl-dev libfmt-dev libhowardhinnant-date-dev \
  libgtk-3-dev libwebkit2gtk-4.1-dev \
  libgtest-dev libgmock-dev googletest \
  chromium chromium-driver xvfb xauth x11-apps imagemagick poppler-utils \
  fonts-dejavu-core iproute2 faketime tzdata

# Node.js comes with the machine; install Debian's only where there is none.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get install -y -q --no-install-recommends nodejs npm
fi

# Front-end packages from the committed lock files.
if [ -f ui/package-lock.json ]; then (cd ui && npm ci --no-audit --no-fund); fi
if [ -f tests/e2e/package-lock.json ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
