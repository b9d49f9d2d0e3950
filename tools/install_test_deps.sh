#!/usr/bin/env bash
# Installs every Debian/Ubuntu package that the build and the tests need, with apt-get (through
# sudo when not run as root); packages already installed are left alone.
#
# The build: cmake, the compiler, zlib, cfitsio, the image and output libraries, pybind11.
# The tests: GoogleTest; wcslib-tools, fitsverify and astropy check our WCS output
# independently; pytest, numpy and dask.distributed run the Python package's suite, which
# writes its TIFF and JPEG inputs with PIL and runs against the package as pip installs it
# into a virtual environment (venv, pip, setuptools, wheel);
# astrometry.net's image2xy finds the sources of the real-frame sky check; and Debian's
# Tycho-2 index file is the real star data of the tests that need some; its
# build-astrometry-index makes the index files the catalogue builder's tests read;
# astronomical-almanac's star and Messier lists name the objects of the annotated pictures.
# The server (vesquin.server) runs on Starlette, uvicorn and python-multipart and reads
# pictures with Pillow; its tests call it with requests, astroquery's AstrometryNet client
# and a headless Chromium driven by Selenium.
# The Windows build is cross-built with MinGW-w64 (zlib from libz-mingw-w64-dev, GoogleTest
# from the googletest sources), tested under wine64 and packed with groff and zip.
#
# usage: tools/install_test_deps.sh
set -euo pipefail

packages=(cmake make g++ pkg-config zlib1g-dev libcfitsio-dev libtiff-dev libpng-dev libjpeg-dev libcairo2-dev
          nlohmann-json3-dev pybind11-dev python3-pybind11 python3-dev python3-numpy
          libgtest-dev libgmock-dev wcslib-tools fitsverify python3-astropy python3-pytest python3-dask
          python3-distributed python3-pil python3-venv python3-pip python3-setuptools python3-wheel
          astrometry.net astrometry-data-tycho2-07-littleendian astronomical-almanac
          python3-starlette python3-uvicorn python3-multipart python3-requests
          python3-astroquery python3-selenium chromium chromium-driver
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine64 groff-base zip)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "== installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
