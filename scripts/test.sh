#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test: backend (GoogleTest), UI logic
# (Vitest), end to end in headless Chromium, two installations syncing inside a private network
# namespace, and the desktop window under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${SKIP_INSTALL:-}" != "1" ]; then scripts/install-deps.sh; fi
echo "== formatting (scripts/format.sh fixes it)"
scripts/format.sh --check
scripts/build.sh

echo "== backend tests"
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)

echo "== UI unit tests"
(cd ui && npm test)

echo "== end-to-end tests (headless Chromium)"
# One test file per core at once: each file starts its own programs and browsers on temporary
# folders and free ports. `nproc` counts the cores this run may use (2 on a small CI machine).
(cd tests/e2e && KALVIX_BIN="$PWD/../../build/kalvix-lite" node --test --test-concurrency="$(nproc)")

echo "== installation and report sync between installations (private network namespace)"
tests/network/run.sh "$PWD/build/kalvix-lite"

echo "== desktop smoke test (Xvfb)"
tests/desktop/smoke.sh "$PWD/build/kalvix-lite"
echo "All tests passed."
