#!/usr/bin/env bash
# The page in Debian's chromium: puppeteer-core as the lockfile pins it,
# fetched by npm ci into the build's own folder (the source tree is left
# alone; no browser is downloaded), then the test run there.
#   run.sh SOURCE_DIR WORK_DIR PROGRAM
set -euo pipefail
source_dir=$1 work=$2 program=$3
mkdir -p "$work"
cp "$source_dir/package.json" "$source_dir/package-lock.json" "$source_dir/web_browser_test.mjs" "$work"
cd "$work"
# Fetched again only when the lockfile has changed since.
if ! cmp -s package-lock.json node_modules/.tarnwell-lock; then
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
    cp package-lock.json node_modules/.tarnwell-lock
fi
exec node web_browser_test.mjs "$program"
