#!/bin/sh
# Builds the web UI into a folder: type check, bundle, then compress each text file once
# (brotli and gzip forms beside it). Any error fails the build, so the program never embeds an
# interface older than its sources.
#   cmake/build_ui.sh <ui source folder> <output folder>
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
cd "$1"
npm run --silent build -- --outDir "$2" --emptyOutDir
node "$here/compress_ui.mjs" "$2"
