#!/usr/bin/env bash
# Configures, builds (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test. Installs what a fresh machine lacks when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
command -v tmux >/dev/null || missing+=(tmux)
command -v python3 >/dev/null || missing+=(python3)
command -v groff >/dev/null || missing+=(groff-base)  # renders the manual page in its test
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -q && apt-get install -y -q "${missing[@]}"
  else
    echo "test.sh: please install: ${missing[*]}" >&2
    exit 1
  fi
fi

build=build/sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQQ_SANITIZE=ON -DQQ_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
