#!/usr/bin/env bash
# Builds the browser version into web/dist/: game.mjs and game.wasm (from
# the game's sources, by Emscripten), the page, its manifest, icons and
# service worker, and its vendored xterm.js. Two builds of the same sources
# give the same bytes.
#
#   scripts/build-web.sh [build-folder]     (default: build/web)
#
# Needs Debian's emscripten package; serve web/dist/ with any static server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/web}

if ! command -v emcmake >/dev/null; then
  echo "build-web.sh: emcmake not found: install Debian's emscripten package" >&2
  exit 1
fi
# Debian's emscripten finds the node modules it needs (acorn) only here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs:/usr/lib/nodejs}

emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQQ_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

dist=web/dist
rm -rf "$dist"
mkdir -p "$dist/vendor"
cp web/index.html web/main.js web/story.js web/controls.js web/style.css web/manifest.webmanifest "$dist/"
cp "$build/game.mjs" "$build/game.wasm" "$dist/"
cp web/vendor/xterm.mjs web/vendor/xterm.css web/vendor/LICENSE-xterm "$dist/vendor/"
python3 scripts/make-icons.py "$dist/icons"

# The service worker last: its cache is named for the project's version and
# the bytes of every other file, which it lists, and of the worker itself.
version=$(cat "$build/web-version.txt")
files=$(cd "$dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
hash=$( (cd "$dist" && for f in $files; do sha256sum "$f"; done) | cat - web/sw.js | sha256sum | cut -c1-16)
list='"./"'
for f in $files; do list+=", \"$f\""; done
sed -e "s|@BUILD@|$version-$hash|" -e "s|@FILES@|$list|" web/sw.js >"$dist/sw.js"

echo "web/dist: $(du -sh "$dist" | cut -f1) ($(stat -c %s "$dist/game.wasm") bytes of wasm), build $version-$hash"
