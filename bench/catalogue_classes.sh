#!/bin/sh
# Catalogue builds of every quad-size class: wall and CPU seconds, peak memory, and the
# builder's own figures per class (quads, kept stars, the sky regions a class covers, seconds,
# file bytes). Whole-sky by default; BUILD_ARGS passes more builder options, e.g.
# BUILD_ARGS="--region 266.4 -29 2" for a regional build.
# Usage: bench/catalogue_classes.sh [BUILD_DIR] [LIST...]; lists default to both real ones.
# A synthetic whole-sky deep list: build/bench/bench_synthetic_sky DIR (or bench/synthetic_sky_build.sh).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- ../shared/data/stars.csv.gz ../shared/data/stars_deep.csv.gz
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for list in "$@"; do
    echo "== $list ${BUILD_ARGS:-}"
    # shellcheck disable=SC2086
    /usr/bin/time -f "wall %e s, cpu %U+%S s, peak %M kB" "$build/tools/vesquin-catalogue" --input "$list" \
        --out "$out/cat" --threads 2 ${BUILD_ARGS:-} 2>"$out/err" | grep -v '^stars.bin'
    tail -n 1 "$out/err"
    du -cb "$out"/cat/stars.bin | tail -n 1 | sed 's/total/bytes in stars.bin/'
    du -cb "$out"/cat/quads_*_v2.bin | tail -n 1 | sed 's/total/bytes in quad files/'
    rm -rf "$out/cat"
done
