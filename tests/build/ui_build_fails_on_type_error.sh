#!/bin/sh
# A UI source with a type error must fail the UI build step that the program's build runs.
#   tests/build/ui_build_fails_on_type_error.sh <repository>
set -eu
repo="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/ui"
for f in index.html package.json tsconfig.json vite.config.ts src; do cp -R "$repo/ui/$f" "$work/ui/"; done
ln -s "$repo/ui/node_modules" "$work/ui/node_modules"
printf '\nexport const broken: number = "not a number";\n' >>"$work/ui/src/main.tsx"
if "$repo/cmake/build_ui.sh" "$work/ui" "$work/out" >"$work/log" 2>&1; then
  echo "the UI build accepted a type error" >&2
  exit 1
fi
grep -q "TS2322" "$work/log" || { echo "the build failed for another reason:" >&2; cat "$work/log" >&2; exit 1; }
echo "ok: the type error failed the UI build"
