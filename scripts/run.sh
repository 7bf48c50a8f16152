#!/usr/bin/env bash
# Sets up a fresh machine, builds, and starts Kalvix Lite: the desktop window where there is a
# display, otherwise the local bridge (it prints the address to open in a browser).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/kalvix-lite "$@"
