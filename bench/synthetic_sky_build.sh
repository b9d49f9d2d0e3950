#!/bin/sh
# The catalogue builder on a synthetic whole-sky deep star list (bench_synthetic_sky: a
# folder of Gaia-style FITS tables, G 6 to 18): the whole sky with every quad class, the
# stars alone, and a 2-degree region; wall and CPU seconds, peak memory (/usr/bin/time -v),
# the builder's own figures and the bytes written.
# Usage: bench/synthetic_sky_build.sh [BUILD_DIR] [STARS] [WORK_DIR]
#   STARS defaults to 30000000; WORK_DIR to BUILD_DIR/synthetic-sky (the star files are
#   kept there and reused by later runs with the same count; about 52 bytes a star).
set -eu
build=${1:-build}
stars=${2:-30000000}
work=${3:-$build/synthetic-sky}
sky="$work/stars-$stars"
mkdir -p "$work"
if [ ! -f "$sky/.done" ]; then
    rm -rf "$sky"
    "$build/bench/bench_synthetic_sky" "$sky" "$stars"
    touch "$sky/.done"
fi
echo "== star files: $(du -sb "$sky" | cut -f1) bytes in $(ls "$sky" | grep -c fits) files"
run() {
    name=$1
    shift
    echo "== $name"
    rm -rf "$work/catalogue"
    /usr/bin/time -v "$build/tools/vesquin-catalogue" --input "$sky" --out "$work/catalogue" --threads 2 "$@" \
        2>"$work/time.txt" | grep -v '^quads_\|^stars.bin'
    grep -E 'Elapsed|User time|System time|Maximum resident' "$work/time.txt" | sed 's/^\t*/  /'
    du -cb "$work"/catalogue/*.bin | sed 's/^/  /'
}
run "whole sky, every quad class"
run "whole sky, stars.bin only" --no-quads
run "a region of 2 degrees around M42" --region 83.82 -5.39 2
rm -rf "$work/catalogue" "$work/time.txt"
