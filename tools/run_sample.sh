#!/usr/bin/env bash
# Solves a real-sky sample end to end: builds a catalogue of the sky around Orion's belt
# from the shared star data with vesquin-catalogue, renders a 1600x1200 image of it with
# vesquin-render (noise, gradient, hot pixels), and runs vesquin on the image without any
# hint, printing its report and then the pointing the image was made at.
#
# usage: tools/run_sample.sh BUILD_FOLDER [STARS_CSV_GZ]
set -euo pipefail

build=${1:?usage: tools/run_sample.sh BUILD_FOLDER [STARS_CSV_GZ]}
root=$(cd "$(dirname "$0")/.." && pwd)
stars=${2:-$root/../shared/data/stars.csv.gz}
build=$(cd "$build" && pwd)

find_exe() {
  local name=$1 path
  for path in "$build/tools/$name" "$build/tools/$name/$name" "$build/app/$name" "$build/$name"; do
    if [ -x "$path" ] && [ -f "$path" ]; then echo "$path"; return 0; fi
  done
  echo "run_sample: $name not found in $build (build it first)" >&2
  return 1
}
catalogue_exe=$(find_exe vesquin-catalogue)
render_exe=$(find_exe vesquin-render)
vesquin_exe=$(find_exe vesquin)

work="$build/sample"
mkdir -p "$work"
# Only the region: 12 degrees around the field is enough for the whole sweep of scales.
if [ ! -f "$work/catalogue/stars.bin" ] || [ "$stars" -nt "$work/catalogue/stars.bin" ]; then
  echo "== building the region catalogue in $work/catalogue (log: $work/catalogue.log)"
  if ! "$catalogue_exe" --input "$stars" --out "$work/catalogue" --region 83.8 -4.0 12 >"$work/catalogue.log" 2>&1; then
    cat "$work/catalogue.log" >&2
    exit 1
  fi
fi
gzip -dc "$stars" | "$render_exe" --csv - --out "$work/orion.fits" --centre 83.8 -4.0 --scale 9.0 --rot 20 \
  --size 1600 1200 --seed 7

echo "== vesquin --fits $work/orion.fits -d $work/catalogue"
status=0
"$vesquin_exe" --fits "$work/orion.fits" -d "$work/catalogue" || status=$?
echo "== the image was rendered at (exit code above: $status)"
cat "$work/orion.fits.truth"
exit "$status"
