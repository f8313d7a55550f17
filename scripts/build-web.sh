#!/usr/bin/env bash
# Builds the browser version into web/dist/: game.mjs and game.wasm (from
# the game's sources, by Emscripten), the page and its vendored xterm.js.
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
cp web/index.html web/main.js web/style.css "$dist/"
cp "$build/game.mjs" "$build/game.wasm" "$dist/"
cp web/vendor/xterm.mjs web/vendor/xterm.css web/vendor/LICENSE-xterm "$dist/vendor/"
echo "web/dist: $(du -sh "$dist" | cut -f1) ($(stat -c %s "$dist/game.wasm") bytes of wasm)"
