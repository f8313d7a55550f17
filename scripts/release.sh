#!/usr/bin/env bash
# Builds every file of a release into dist/, from the committed tree:
#
#   qingqiong_<version>_amd64.deb              Debian and Ubuntu
#   qingqiong-<version>-linux-x86_64.tar.gz    any x86-64 Linux (static programs)
#   qingqiong-<version>-win64.zip              Windows
#   qingqiong-<version>-web.zip                the page, for any static web host
#   qingqiong-<version>-source.tar.gz          git archive of the commit
#   SHA256SUMS
#
#   scripts/release.sh [--allow-dirty]
#
# The version is CMakeLists.txt's project(VERSION). The same commit gives
# the same bytes, wherever and whenever it is built: every date is the
# commit's (SOURCE_DATE_EPOCH), no build path reaches a binary, archives
# are sorted with fixed owners. Uncommitted changes are refused; with
# --allow-dirty (a trial, as the test command makes) the files are built
# as they are, dated like the last commit. Builds go to build/release-work/
# (build/release/ is left to the README's own Release build).
# Needs what scripts/test.sh installs: g++, CLI11, MinGW-w64, Emscripten,
# dpkg-dev, brotli and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

allow_dirty=
case "${1:-}" in
  --allow-dirty) allow_dirty=1 ;;
  "") ;;
  *)
    echo "usage: scripts/release.sh [--allow-dirty]" >&2
    exit 2
    ;;
esac

missing=()
# brotli too: a web zip without the page's .br copies would be another release.
for tool in git cmake cpack g++ dpkg-shlibdeps dpkg-buildflags objcopy readelf x86_64-w64-mingw32-g++-posix emcmake python3 sha256sum gzip brotli; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "release.sh: not found: ${missing[*]} (scripts/test.sh installs them)" >&2
  exit 1
fi

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8

# The tree to build: HEAD; or, for a trial, the files as they are now
# (untracked ones too, ignored ones not) as a commit of their own whose
# every field is fixed, so that the same changes give the same commit (git
# archive writes its id into the tarball).
rev=HEAD
if [ -n "$allow_dirty" ] && [ -n "$(git status --porcelain)" ]; then
  index=$(mktemp)
  GIT_INDEX_FILE=$index git read-tree HEAD
  GIT_INDEX_FILE=$index git add -A
  tree=$(GIT_INDEX_FILE=$index git write-tree)
  rm -f "$index"
  rev=$(GIT_AUTHOR_NAME=release GIT_AUTHOR_EMAIL=release GIT_COMMITTER_NAME=release \
    GIT_COMMITTER_EMAIL=release GIT_AUTHOR_DATE="$SOURCE_DATE_EPOCH +0000" \
    GIT_COMMITTER_DATE="$SOURCE_DATE_EPOCH +0000" \
    git commit-tree "$tree" -p HEAD -m "uncommitted changes, for a trial release")
  echo "release.sh: building uncommitted changes (a trial, not a release)" >&2
elif [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: the tree has uncommitted changes; commit them (or try with --allow-dirty)" >&2
  exit 1
fi

version=$(git show "$rev:CMakeLists.txt" | sed -n 's/^project(qingqiong VERSION \([0-9.]*\).*/\1/p')
if [ -z "$version" ]; then
  echo "release.sh: no project(qingqiong VERSION ...) in CMakeLists.txt" >&2
  exit 1
fi
name=qingqiong-$version

work=$PWD/build/release-work
dist=$PWD/dist
rm -rf "$work" "$dist"
mkdir -p "$work" "$dist"

# The source tarball, and the very same files for every build below.
git archive --format=tar --prefix="$name/" "$rev" | gzip -9n >"$dist/$name-source.tar.gz"
tar -xzf "$dist/$name-source.tar.gz" -C "$work"
src=$work/$name
for page in "$src"/man/*.[0-9]; do
  if ! grep '^\.TH ' "$page" | grep -qF " $version\""; then
    echo "release.sh: ${page#"$src/"} does not name version $version in its .TH line" >&2
    exit 1
  fi
done

# No build folder's path reaches an object; every build reads these.
export CXXFLAGS="-ffile-prefix-map=$work/="
jobs=$(nproc)

# Linux: Debian's hardening for every program shipped (dpkg-buildflags
# with every feature on, less its -g and -O2: the builds keep their own
# optimisation), and the two features newer dpkg adds (stack clash, CET).
hardening() {
  DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | tr ' ' '\n' |
    grep -v -e '^-g$' -e '^-O' -e '^-ffile-prefix-map' -e '^$' | tr '\n' ' '
}
linux_cxxflags="$CXXFLAGS $(hardening CPPFLAGS)$(hardening CXXFLAGS)-fstack-clash-protection -fcf-protection"
linux_ldflags=$(hardening LDFLAGS)
linux_build() { # folder, more cmake options...
  local folder=$1
  shift
  CXXFLAGS=$linux_cxxflags LDFLAGS=$linux_ldflags cmake -S "$src" -B "$folder" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQQ_WERROR=ON \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
}

# The .deb: a Debian package like any other, linked against the system's
# libraries, its dependencies computed by dpkg-shlibdeps.
linux=$work/linux
linux_build "$linux" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_BINDIR=games
(cd "$linux" && cpack -G DEB -B "$linux/packages" >/dev/null)
cp "$linux/packages/qingqiong_${version}_amd64.deb" "$dist/"

# The tarball: the programs linked statically (static-pie), so that they
# run on any x86-64 Linux, old or new, glibc or musl, with their manual
# pages and READMEs in one folder.
static=$work/linux-static
linux_build "$static" -DQQ_STATIC=ON
cmake --install "$static" --strip --prefix "$work/installed" >/dev/null
tarball=$work/tarball/$name-linux-x86_64
mkdir -p "$tarball"
for program in "$work/installed/bin/"*; do
  # The compilers' version notes are no use to a player (and lintian's
  # binary-has-unneeded-section for the .deb, which strips them likewise).
  objcopy --remove-section=.comment --remove-section=.note "$program" "$tarball/${program##*/}"
done
cp -R "$work/installed/share/man" "$tarball/man"
cp "$src/README.md" "$src/packaging/copyright" "$tarball/"
# The oldest kernel the C library's start-up accepts.
kernel=$(readelf -n "$tarball/qingqiong" | sed -n 's/.*OS: Linux, ABI: \([0-9.]*\).*/\1/p')
sed -e "s/@VERSION@/$version/g" -e "s/@KERNEL@/${kernel:-3.2.0}/g" "$src/packaging/README-linux.txt" \
  >"$tarball/README.txt"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  --mode=u+rwX,go+rX,go-w --format=gnu -C "$work/tarball" -cf - "$name-linux-x86_64" |
  gzip -9n >"$dist/$name-linux-x86_64.tar.gz"

# Windows: the cross build's zip, made by cpack.
windows=$work/windows
cmake -S "$src" -B "$windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQQ_WERROR=ON \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON >/dev/null
cmake --build "$windows" -j "$jobs"
(cd "$windows" && cpack -G ZIP -B "$windows/packages" >/dev/null)
cp "$windows/packages/$name-win64.zip" "$dist/"

# The page: web/dist of the same tree, and how to serve it.
"$src/scripts/build-web.sh" "$work/web" >/dev/null
sed "s/@VERSION@/$version/g" "$src/packaging/README-web.txt" >"$work/README.txt"
python3 "$src/scripts/reproducible_zip.py" "$dist/$name-web.zip" "$src/web/dist" "$work/README.txt"

(cd "$dist" && sha256sum -- *.deb *.tar.gz *.zip >SHA256SUMS)
echo "release.sh: dist/ for $name ($(git rev-parse --short=12 "$rev")), in $((SECONDS - started)) s; the tarball's programs need Linux ${kernel:-3.2.0}:"
(cd "$dist" && ls -l --time-style=+ -- * | awk '{print "  " $5 "  " $NF}')
