#!/usr/bin/env bash
# Builds libjpeg-turbo, libpng, OpenJPEG and jsoncpp as static 32-bit Windows
# libraries (i686-w64-mingw32) from the distribution's own source packages,
# at the versions of the -dev packages that the Linux build links, and prints
# the prefix that holds them. Only the libraries and their headers are built
# and installed: no programs, documentation or tests. zlib is the
# distribution's libz-mingw-w64-dev.
#
# The prefix, build/windows-deps/i686-w64-mingw32, keeps the key of its build
# in key.txt: a digest of the source package versions, the cross compiler's
# version and the build recipe (this script and the toolchain file). A second
# run with the same key finds it and costs nothing; another key builds it
# anew at the same path, so that a build tree configured with it stays valid.
#
#   prefix=$(scripts/windows-deps.sh)
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
#     -DTQE_WINDOWS_DEPS="$prefix"
#
# The sources come from `apt-get source`, which checks them against the
# archive's signed index. When the machine has no deb-src entry, one is added
# for the release and archives of its deb entries, and the index updated:
# that needs root (or sudo). JOBS sets the parallel build jobs (default: all
# cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-i686.cmake
script=$root/scripts/windows-deps.sh

# -dev package whose source package is built, by library.
dev_packages="libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev libjsoncpp-dev"

log() { echo "windows-deps: $*" >&2; }

# "source=version" of each library, as apt-get source takes it.
sources=$(dpkg-query -W -f='${source:Package}=${source:Version}\n' $dev_packages)
recipe=$(
  echo "$sources"
  dpkg-query -W -f='${Package}=${Version}\n' libz-mingw-w64-dev nasm
  i686-w64-mingw32-gcc-posix --version | head -1
  cat "$script" "$toolchain"
)
key=$(sha256sum <<<"$recipe" | cut -d' ' -f1)
prefix=$root/build/windows-deps/i686-w64-mingw32
if [ "$(cat "$prefix/key.txt" 2>/dev/null)" = "$key" ]; then
  echo "$prefix"
  exit 0
fi

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null; then sudo "$@"
  else log "needs root to add a deb-src entry: run as root or install sudo"; exit 1; fi
}

# True when apt knows the source package at exactly this version.
source_known() {
  local records
  records=$(apt-cache showsrc --only-source "${1%%=*}" 2>/dev/null) || return 1
  grep -qx "Version: ${1#*=}" <<<"$records"
}

# A deb-src entry for every deb entry of the machine's own lists (the same
# archives, releases and components), then a fresh index.
add_deb_src() {
  local list=/etc/apt/sources.list.d/tqe-deb-src
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      as_root tee "$list.sources" >/dev/null
  elif grep -qs '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list | as_root tee "$list.list" >/dev/null
  else
    log "no deb entry in /etc/apt to derive a deb-src entry from"
    exit 1
  fi
  log "added deb-src entries ($list.*); updating the package index"
  as_root apt-get update -qq
}

work=$prefix.work
rm -rf "$prefix" "$work"
mkdir -p "$work/src"
missing=0
for s in $sources; do source_known "$s" || missing=1; done
[ "$missing" = 0 ] || add_deb_src
(
  cd "$work/src"
  for s in $sources; do
    log "fetching the source package $s"
    apt-get source -qq "$s" >"$work/apt-source.log" 2>&1 || {
      cat "$work/apt-source.log" >&2
      log "apt-get source $s failed"
      exit 1
    }
  done
)

# source_dir NAME: the unpacked tree of the source package NAME.
source_dir() {
  local s
  for s in $sources; do
    if [ "${s%%=*}" = "$1" ]; then
      local version=${s#*=}
      version=${version#*:}          # no epoch
      echo "$work/src/$1-${version%-*}"  # no Debian revision
      return
    fi
  done
}

# cmake_lib NAME SOURCE [CMAKE OPTIONS...]: configures SOURCE with the cross
# toolchain (so that our SSE2 floating-point flags apply) for a static,
# optimised build; the caller builds and installs.
cmake_lib() {
  local name=$1 src=$2; shift 2
  log "building $name"
  cmake -S "$src" -B "$work/build/$name" --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
}
build() {  # build NAME [TARGETS...]
  local name=$1; shift
  local targets=()
  [ $# = 0 ] || targets=(--target "$@")
  cmake --build "$work/build/$name" -j "$jobs" "${targets[@]}" >>"$work/$name.log" 2>&1 ||
    { tail -40 "$work/$name.log" >&2; exit 1; }
}
install_all() {
  cmake --install "$work/build/$1" >>"$work/$1.log" 2>&1 || { tail -40 "$work/$1.log" >&2; exit 1; }
}

# libjpeg-turbo: the libjpeg (v6b interface) static library with its SIMD code
# (nasm). Its build has no switch for the programs, so only the library is
# built and installed by hand, with its pkg-config file.
jpeg_src=$(source_dir libjpeg-turbo)
cmake_lib jpeg "$jpeg_src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DREQUIRE_SIMD=ON
build jpeg jpeg-static
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
cp "$work/build/jpeg/libjpeg.a" "$prefix/lib/"
cp "$work/build/jpeg/jconfig.h" "$jpeg_src"/{jpeglib.h,jmorecfg.h,jerror.h} "$prefix/include/"
cp "$work/build/jpeg/pkgscripts/libjpeg.pc" "$prefix/lib/pkgconfig/"

# libpng, against the static zlib.
cmake_lib png "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
  -DPNG_TESTS=OFF -DZLIB_LIBRARY=/usr/i686-w64-mingw32/lib/libz.a \
  -DZLIB_INCLUDE_DIR=/usr/i686-w64-mingw32/include -DSKIP_INSTALL_EXECUTABLES=ON \
  -DSKIP_INSTALL_FILES=ON
build png
install_all png

# OpenJPEG: the openjp2 library only.
cmake_lib openjpeg "$(source_dir openjpeg2)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF -DBUILD_DOC=OFF -DBUILD_PKGCONFIG_FILES=ON \
  -DOPENJPEG_INSTALL_LIB_DIR=lib
build openjpeg
install_all openjpeg

# jsoncpp, with its headers under include/jsoncpp as the distribution has them.
cmake_lib jsoncpp "$(source_dir libjsoncpp)" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
  -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
  -DJSONCPP_WITH_CMAKE_PACKAGE=OFF -DCMAKE_INSTALL_INCLUDEDIR=include/jsoncpp
build jsoncpp
install_all jsoncpp

# OpenJPEG installs its manual page whatever the switches say.
rm -rf "$prefix/share"
echo "$sources" >"$prefix/versions.txt"
# Written last: the prefix counts as built once it holds its key.
echo "$key" >"$prefix/key.txt"
rm -rf "$work"
log "built into $prefix in $SECONDS s"
echo "$prefix"
