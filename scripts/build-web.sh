#!/usr/bin/env bash
# Builds the browser version into web/dist/: game.mjs and game.wasm (from
# the game's sources, by Emscripten), the page, its manifest, icons and
# service worker, its vendored xterm.js, and beside each text and wasm file
# a .gz and a .br of it. Two builds of the same sources give the same bytes.
#
#   scripts/build-web.sh [build-folder]     (default: build/web)
#
# Needs Debian's emscripten package (and brotli for the .br copies); serve
# web/dist/ with any static server.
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

# The project's version (CMakeLists.txt's, as the build wrote it), which
# the page shows and the service worker names its cache for.
version=$(cat "$build/web-version.txt")
if ! [[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]]; then
  echo "build-web.sh: $build/web-version.txt holds no version: '$version'" >&2
  exit 1
fi

dist=web/dist
rm -rf "$dist"
mkdir -p "$dist/vendor"
sed "s/@VERSION@/$version/g" web/index.html >"$dist/index.html"
cp web/main.js web/story.js web/controls.js web/style.css web/manifest.webmanifest "$dist/"
cp "$build/game.mjs" "$build/game.wasm" "$dist/"
cp web/vendor/xterm.mjs web/vendor/xterm.css web/vendor/LICENSE-xterm "$dist/vendor/"
python3 scripts/make-icons.py "$dist/icons"

# The service worker last: its cache is named for the project's version and
# the bytes of every other file, which it lists with their SHA-256 (so that
# it keeps nothing but this build's bytes), and of the worker itself.
python3 - "$dist" "$version" web/sw.js <<'PY'
import base64, hashlib, json, os, sys
dist, version, worker = sys.argv[1:]
files = sorted(os.path.relpath(os.path.join(d, f), dist).replace(os.sep, "/")
               for d, _, names in os.walk(dist) for f in names)
digest = {f: hashlib.sha256(open(os.path.join(dist, f), "rb").read()).digest() for f in files}
integrity = {f: "sha256-" + base64.b64encode(d).decode() for f, d in digest.items()}
integrity = {"./": integrity["index.html"], **integrity}  # the page's own address
source = open(worker, encoding="utf-8").read()
whole = hashlib.sha256(b"".join(digest[f] for f in files) + source.encode()).hexdigest()[:16]
listed = ",\n".join("    %s: %s" % (json.dumps(f), json.dumps(i)) for f, i in integrity.items())
text = source.replace("@BUILD@", "%s-%s" % (version, whole)).replace("@FILES@", "{\n%s,\n}" % listed)
open(os.path.join(dist, "sw.js"), "w", encoding="utf-8").write(text)
PY
hash=$(sed -n 's/^const BUILD = "\(.*\)";$/\1/p' "$dist/sw.js" | sed 's/^[^-]*-//')

# Precompressed copies of the text and the wasm for hosts that serve them
# (packaging/README-web.txt says how): a .gz, and a .br where Debian's
# brotli is here. Made after sw.js, whose list they stay out of: a browser
# asks for the original and is sent either. Neither format holds a name or
# a date here, so they are as reproducible as the rest.
compressible='.*\.(html|js|mjs|css|webmanifest|svg|wasm|txt)'
brotli=$(command -v brotli || true)
[ -n "$brotli" ] || echo "build-web.sh: no brotli command: only .gz copies (Debian: apt-get install brotli)" >&2
for f in $(cd "$dist" && find . -type f -regextype posix-extended -regex "$compressible" | LC_ALL=C sort); do
  gzip -9 -n -c "$dist/$f" >"$dist/$f.gz"
  [ -z "$brotli" ] || "$brotli" -q 11 -c "$dist/$f" >"$dist/$f.br"
done
if grep -qE '\.(gz|br)"' "$dist/sw.js"; then
  echo "build-web.sh: sw.js lists a compressed copy" >&2
  exit 1
fi

echo "web/dist: $(du -sh "$dist" | cut -f1) ($(stat -c %s "$dist/game.wasm") bytes of wasm, $(stat -c %s "$dist/game.wasm.gz") gzipped), build $version-$hash"
