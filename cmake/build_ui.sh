#!/bin/sh
# Builds the web UI into a folder: type check, then bundle. Any error fails the build, so the
# program never embeds an interface older than its sources.
#   cmake/build_ui.sh <ui source folder> <output folder>
set -eu
cd "$1"
npm run --silent build -- --outDir "$2" --emptyOutDir
