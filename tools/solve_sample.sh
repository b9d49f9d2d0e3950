#!/usr/bin/env bash
# From a fresh clone to a solved real photograph: installs the Debian/Ubuntu packages that
# the build and the tests need (apt-get, through sudo when not root), builds vesquin and
# vesquin-catalogue, builds a whole-sky catalogue from Debian's Tycho-2 package
# (after ../shared/data/stars.csv.gz, whose proper motions then win for the bright stars,
# when that file exists), and solves samples/cedar_test_5mp_e50ms.fits blind, printing the report
# and then astrometry.net's solution of the same frame.
#
# usage: tools/solve_sample.sh [BUILD_FOLDER]   (default: build; everything is made in it)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
start=$SECONDS

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# The build (cmake, compiler, zlib, cfitsio, the image and output libraries) and the tests
# (GoogleTest, wcslib-tools, fitsverify, astropy).
packages=(cmake make g++ pkg-config zlib1g-dev libcfitsio-dev libtiff-dev libpng-dev libjpeg-dev libcairo2-dev
          nlohmann-json3-dev libgtest-dev libgmock-dev wcslib-tools fitsverify python3-astropy)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt_get update -q
  apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
mkdir -p "$build"

# The star source: Debian's Tycho-2 index file. Installing its package would pull in
# astrometry.net and its Python stack, so unless it is installed already, only the data
# package is fetched (88 MB) and unpacked into the build folder.
tycho2=/usr/share/astrometry/index-tycho2-07.littleendian.fits
if [ ! -f "$tycho2" ]; then
  tycho2="$build/tycho2-package$tycho2"
  if [ ! -f "$tycho2" ]; then
    echo "== fetching the Debian package astrometry-data-tycho2-07-littleendian into $build"
    rm -f "$build"/astrometry-data-tycho2-07-littleendian_*.deb
    (cd "$build" && apt-get download astrometry-data-tycho2-07-littleendian) ||
      { apt_get update -q && (cd "$build" && apt-get download astrometry-data-tycho2-07-littleendian); }
    dpkg-deb -x "$build"/astrometry-data-tycho2-07-littleendian_*.deb "$build/tycho2-package"
    rm -f "$build"/astrometry-data-tycho2-07-littleendian_*.deb
  fi
fi

echo "== building vesquin and vesquin-catalogue in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target vesquin vesquin-catalogue >/dev/null

# The catalogue is built once for the same inputs (about 320 MB; see docs/catalogue.md for time
# and memory).
files=()
[ -f ../shared/data/stars.csv.gz ] && files+=(../shared/data/stars.csv.gz)
files+=("$tycho2")
inputs=()
for f in "${files[@]}"; do inputs+=(--input "$f"); done
catalogue="$build/sky-catalogue"
if [ ! -f "$catalogue/quads_1000_2000_v2.bin" ] || [ "$(cat "$catalogue.inputs" 2>/dev/null)" != "${files[*]}" ]; then
  echo "== building the whole-sky catalogue in $catalogue from ${files[*]}"
  rm -f "$catalogue.inputs"
  "$build/tools/vesquin-catalogue" "${inputs[@]}" --out "$catalogue"
  echo "${files[*]}" >"$catalogue.inputs"
fi

echo "== $build/app/vesquin --fits samples/cedar_test_5mp_e50ms.fits -d $catalogue"
status=0
"$build/app/vesquin" --fits samples/cedar_test_5mp_e50ms.fits -d "$catalogue" || status=$?
echo "== exit code $status; astrometry.net solved this frame at ra=303.7771 dec=-1.2897 scale=30.904 (arcsec/px)"
echo "== $((SECONDS - start)) s in all"
exit "$status"
