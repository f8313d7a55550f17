#!/usr/bin/env bash
# Configures, builds and runs every test: the browser build (Emscripten),
# the native build with AddressSanitizer + UndefinedBehaviorSanitizer (its
# tests also play the browser build under node and in headless chromium),
# then the Windows build cross-compiled with MinGW-w64 and tested under wine,
# then the release (scripts/release.sh) twice and its files tried. Installs
# what a fresh machine lacks when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each part took, for whoever wonders why a run is slow.
phase_start=$SECONDS
phase() {
  echo "test.sh: $1 took $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "test.sh: please install: $*" >&2
    exit 1
  fi
  [ -n "${updated:-}" ] || { apt-get update -q; updated=1; }
  apt-get install -y -q "$@"
}

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -d /usr/src/googletest/googletest ] || missing+=(googletest)  # sources for the Windows build
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)  # the simulator's command line
command -v tmux >/dev/null || missing+=(tmux)
command -v strace >/dev/null || missing+=(strace)  # the order of a save's calls, a kill mid-save
command -v python3 >/dev/null || missing+=(python3)
command -v groff >/dev/null || missing+=(groff-base)  # renders the manual page in its test
command -v rsvg-convert >/dev/null || missing+=(librsvg2-bin)  # renders the simulator's charts
command -v clang-format >/dev/null || missing+=(clang-format)
command -v clang-tidy >/dev/null || missing+=(clang-tidy)
# With clang here the input decoder is fuzzed; libFuzzer is a package of its own.
if command -v clang++ >/dev/null &&
  [ ! -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ]; then
  missing+=(libclang-rt-dev)
fi
# The browser build: Emscripten, and a real browser with a Chinese font.
command -v emcmake >/dev/null || missing+=(emscripten)
command -v node >/dev/null || missing+=(nodejs)
command -v brotli >/dev/null || missing+=(brotli)  # the page's precompressed .br copies
command -v chromium >/dev/null || missing+=(chromium)
# grep reads all of fc-list's output: with -q it may stop early, and fc-list's
# SIGPIPE under pipefail would count the font as missing.
fc-list 2>/dev/null | grep 'WenQuanYi Zen Hei' >/dev/null || missing+=(fonts-wqy-zenhei)
/usr/bin/python3 -c 'import websocket' 2>/dev/null || missing+=(python3-websocket)
# The release (scripts/release.sh) and what tries it: the .deb's tools, the
# manual pages' index, a GBK locale's sources.
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
command -v man >/dev/null || missing+=(man-db)
[ -f /usr/share/i18n/charmaps/GBK.gz ] || missing+=(locales)
# An older Debian for the tarball to run in, made once and kept on the machine.
command -v debootstrap >/dev/null || missing+=(debootstrap)
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
windows=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || windows+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || windows+=(wine)
[ -e /usr/lib/wine/wine64 ] || windows+=(wine64)
[ ${#windows[@]} -eq 0 ] || install --no-install-recommends "${windows[@]}"

phase "installing what was missing"

# The browser build first: the native tests play it against the native game.
scripts/build-web.sh build/web
phase "the browser build"

build=build/sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQQ_SANITIZE=ON -DQQ_WERROR=ON \
  -DQQ_WEB_DIST="$PWD/web/dist" -DQQ_WEB_NODE="$PWD/build/web/node" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
phase "the native build and its tests"

# The page's load on a slow phone's network and processor, measured rather
# than tested (its timings never fail the run, a page that does not load
# does): one run of each case, alone on the machine, and its table.
/usr/bin/python3 bench/web_load.py web/dist --repeats 1
phase "the page's load on a slow phone"

# Style where the repo declares it: .clang-format over the sources and the
# tests, .clang-tidy over the sources (the Windows and web backends need
# their platforms' headers; their own builds' warnings cover them).
find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run -Werror
find src -path src/windows -prune -o -name '*.cpp' ! -name 'web_console.cpp' ! -name 'web_main.cpp' -print0 |
  xargs -0 -n 4 -P "$(nproc)" clang-tidy -p "$build" --quiet
echo "clang-format and clang-tidy: clean"
# Folders are layers: which includes which, and no circle among them.
python3 scripts/folder_includes.py src
phase "clang-format, clang-tidy and the folders' includes"

# The input decoder and the journal reader under libFuzzer, when clang is
# here: half a minute and twenty seconds. Each works on a copy of its seed
# corpus, since libFuzzer adds what it finds to the folder it is given; a
# finding fails the run and is kept.
if command -v clang++ >/dev/null; then
  fuzz=build/fuzz
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQQ_FUZZ=ON -DBUILD_TESTING=OFF -DQQ_WERROR=ON >/dev/null
  cmake --build "$fuzz" --target input_decoder_fuzz journal_reader_fuzz -j "$(nproc)"
  rm -rf "$fuzz/corpus" "$fuzz/findings"
  mkdir -p "$fuzz/corpus" "$fuzz/findings"
  cp -r fuzz/corpus/input_decoder fuzz/corpus/journal_reader "$fuzz/corpus/"
  # name, seconds, the longest input worth trying
  for target in "input_decoder 30 256" "journal_reader 20 1100"; do
    read -r name seconds longest <<<"$target"
    echo "Fuzzing the ${name/_/ } for $seconds s"
    if ! "$fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$longest" \
      -artifact_prefix="$fuzz/findings/" "$fuzz/corpus/$name" >"$fuzz/$name.log" 2>&1; then
      grep -E -A3 '^(input decoder|journal reader):|ERROR: |runtime error:|Test unit written' \
        "$fuzz/$name.log" | head -n 40 >&2 || true
      echo "test.sh: the ${name/_/ } fuzzer failed; its input is in $fuzz/findings/" >&2
      exit 1
    fi
    grep -E '^Done [0-9]+ runs' "$fuzz/$name.log"
  done
  phase "the fuzzers"
else
  echo "test.sh: no clang++: the input decoder and the journal reader are not fuzzed"
fi

# The Windows build. Its tests run in a wine prefix of its own, booted
# first and served by one persistent wineserver started here: a server
# started by ctest itself would hold its pipes and slow every test down.
win=build/windows
cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQQ_WERROR=ON >/dev/null
cmake --build "$win" -j "$(nproc)"
export WINEPREFIX="$PWD/$win/wineprefix" WINEDEBUG=-all,err+module WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"  # the server needs the folder; wineboot fills it
wineserver -k 2>/dev/null || true  # a server left from an earlier run
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1 || true
# Wine's desktop process keeps open the standard error of the process that
# made wine start it, and ctest waits on a test's pipe until it closes: the
# desktop is started and held here, outside every test (see the file).
wine "$win/tests/hold_desktop.exe" </dev/null >"$win/hold_desktop.out" 2>/dev/null &
for _ in $(seq 1 60); do
  grep -q ready "$win/hold_desktop.out" 2>/dev/null && break
  sleep 0.5
done
# Now and then a wine process stalls at start-up or exit whatever it runs
# (seen with the pure decoder tests too): such a test is run again, at
# most twice, instead of failing the whole run. Every failed attempt is
# counted and named, so that a retry never hides a test that really fails.
status=0
ctest --test-dir "$win" --output-on-failure -j "$(nproc)" --repeat until-pass:3 |
  tee "$win/ctest.log" || status=$?
attempts=$(grep -E '^ *([0-9]+/[0-9]+ )?Test +#[0-9]+: .*\*\*\*' "$win/ctest.log" |
  sed -E 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z]+).*/\2 (\3)/' || true)
echo "test.sh: Windows test attempts that failed and were run again: $(grep -c . <<<"$attempts")"
[ -z "$attempts" ] || sed 's/^/  /' <<<"$attempts"
[ "$status" -eq 0 ] || exit "$status"
phase "the Windows build and its tests"

# The release, made twice: here, and from a clone in another folder with
# this tree's changes laid over it, later; the files must be the same
# bytes. Then each is tried as a player would (the exe in the wine prefix
# above).
scripts/release.sh --allow-dirty
again=build/release-again/qingqiong
rm -rf "$again"
git clone -q "$PWD" "$again"
git ls-files -z --deleted | (cd "$again" && xargs -0r rm -f --)
git ls-files -z --modified --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$again"
"$again/scripts/release.sh" --allow-dirty
python3 tests/release/release_test.py dist --again "$again/dist" --game "$build/qingqiong"
phase "the release, twice, and its tests"
echo "test.sh: all done in $SECONDS s"
