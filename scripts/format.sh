#!/usr/bin/env bash
# Formats the code the one way the project keeps it: clang-format (.clang-format) for C++,
# Prettier (ui/.prettierrc.json) for the UI. `--check` changes nothing and exits 1 when a file
# is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t cpp < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${cpp[@]}"
  (cd ui && npx prettier --check --log-level warn "src/**/*.{ts,tsx,css}")
else
  clang-format -i "${cpp[@]}"
  (cd ui && npx prettier --write --log-level warn "src/**/*.{ts,tsx,css}")
fi
