#!/usr/bin/env bash
# Builds the Windows release archive vesquin-VERSION-windows-x86_64.zip: vesquin.exe and
# vesquin-catalogue.exe cross-built with MinGW-w64 (static, no DLLs) and stripped, a README
# for Windows users and the manual pages as text, all with CR LF line ends.
# Needs g++-mingw-w64-x86-64-posix, libz-mingw-w64-dev, nlohmann-json3-dev, groff-base, zip.
#
# usage: tools/windows_release.sh [BUILD_FOLDER]   (default: build-windows; the archive lands in it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build-windows}
version=$(sed -n 's/^project(vesquin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vesquin-$version-windows-x86_64

# A configured folder keeps its toolchain (cmake would only warn that it is given again).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target vesquin vesquin-catalogue >/dev/null

stage=$build/$name
rm -rf "$stage" "$build/$name.zip"
mkdir -p "$stage"
for exe in "$build/app/vesquin.exe" "$build/tools/vesquin-catalogue.exe"; do
  x86_64-w64-mingw32-strip -o "$stage/$(basename "$exe")" "$exe"
done
crlf() { sed 's/$/\r/'; }
sed "s/VERSION/$version/" tools/windows/README.txt | crlf >"$stage/README.txt"
for page in vesquin vesquin-catalogue; do
  # Plain text: no escape sequences, no overstriking.
  groff -man -Tascii -P-cbou "man/$page.1" | crlf >"$stage/$page.txt"
done
(cd "$build" && zip -q -r -X "$name.zip" "$name")
echo "$build/$name.zip: $(stat -c %s "$build/$name.zip") bytes"
