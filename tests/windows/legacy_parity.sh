#!/usr/bin/env bash
# The Windows build against the Linux build on the same input: both build the catalogue of
# the sample region from ../shared/data/stars.csv.gz (the files must be identical), then
# solve the rendered sample field (Orion's belt, 1600 x 1200 at 9"/px) through the legacy
# command line, hinted with -update and blind with -sip. The .ini and .wcs files and the
# updated image must be byte-identical, except for the recorded command line, which names
# each build's own program: the .ini's CMDLINE line and the "COMMENT cmdline:" cards are
# left out of the comparison (everything else of the FITS headers is compared card by card
# and the data byte by byte). Prints each solve's time on both systems and their ratio.
#
# usage: legacy_parity.sh LINUX_BUILD WINDOWS_BUILD WORK_FOLDER
set -euo pipefail
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
stars=$root/../shared/data/stars.csv.gz
wine=$windows/wine-run
for f in "$linux/app/vesquin" "$linux/tools/vesquin-catalogue" "$linux/tools/vesquin-render" \
         "$windows/app/vesquin.exe" "$windows/tools/vesquin-catalogue.exe" "$stars"; do
  [ -f "$f" ] || { echo "legacy_parity: $f is missing" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/linux" "$work/windows"

echo "== catalogue of the sample region, built on both systems"
"$linux/tools/vesquin-catalogue" --input "$stars" --out "$work/linux/catalogue" --region 83.8 -4.0 12 >"$work/linux/catalogue.log"
(cd "$work/windows" && "$wine" "$windows/tools/vesquin-catalogue.exe" --input "$stars" --out catalogue \
  --region 83.8 -4.0 12 >catalogue.log)
for f in "$work/linux/catalogue"/*; do
  cmp "$f" "$work/windows/catalogue/$(basename "$f")"
done

gzip -dc "$stars" | "$linux/tools/vesquin-render" --csv - --out "$work/orion.fits" --centre 83.8 -4.0 --scale 9.0 \
  --rot 20 --size 1600 1200 --seed 7 >/dev/null

# Runs one solve on both systems in their own folders, each with its own catalogue; prints
# the wall-clock seconds of each.
seconds() { python3 -c 'import sys, time; print(f"{time.time():.3f}")'; }
solve_both() {
  local name=$1; shift
  mkdir -p "$work/linux/$name" "$work/windows/$name"
  cp "$work/orion.fits" "$work/linux/$name/orion.fits"
  cp "$work/orion.fits" "$work/windows/$name/orion.fits"
  local t0 t1 t2 code
  t0=$(seconds)
  code=0
  (cd "$work/linux/$name" && "$linux/app/vesquin" -f orion.fits -d ../catalogue "$@" >out.txt) || code=$?
  t1=$(seconds)
  [ "$code" -eq 0 ] || { echo "legacy_parity: Linux run $name ended with $code" >&2; cat "$work/linux/$name/out.txt" >&2; exit 1; }
  (cd "$work/windows/$name" && "$wine" "$windows/app/vesquin.exe" -f orion.fits -d ../catalogue "$@" >out.txt) || code=$?
  t2=$(seconds)
  [ "$code" -eq 0 ] || { echo "legacy_parity: Windows run $name ended with $code" >&2; cat "$work/windows/$name/out.txt" >&2; exit 1; }
  python3 - "$name" "$t0" "$t1" "$t2" "$work/linux/$name/out.txt" "$work/windows/$name/out.txt" <<'PY'
import re, sys
name, t0, t1, t2, lout, wout = sys.argv[1:]
def solved(path):
    m = re.search(r"^Solved in ([0-9.]+) s", open(path).read(), re.M)
    return float(m.group(1)) if m else float("nan")
lw, ww = float(t1) - float(t0), float(t2) - float(t1)
ls, ws = solved(lout), solved(wout)
print(f"{name}: wall Linux {lw:.2f} s, Windows under Wine {ww:.2f} s (ratio {ww / lw:.2f}); "
      f"solve as reported Linux {ls:.2f} s, Wine {ws:.2f} s (ratio {ws / ls:.2f})")
PY
}

echo "== solves"
solve_both hinted -fov 3.0 -update
solve_both blind -sip

echo "== comparison"
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def cards_and_data(path):
    data = open(path, "rb").read()
    cards, at = [], 0
    while at + 80 <= len(data):
        card = data[at:at + 80]
        at += 80
        if card.startswith(b"END     ") or card == b"END" + b" " * 77:
            break
        cards.append(card)
    header_end = (at + 2879) // 2880 * 2880
    kept = [c for c in cards if not c.startswith(b"COMMENT cmdline:")]
    return kept, data[header_end:], len(cards) - len(kept)
failures = 0
for run, files in (("hinted", ("orion.ini", "orion.wcs", "orion.fits")), ("blind", ("orion.ini", "orion.wcs"))):
    for name in files:
        a, b = f"{work}/linux/{run}/{name}", f"{work}/windows/{run}/{name}"
        if name.endswith(".ini"):
            la = [l for l in open(a, "rb").read().split(b"\r\n") if not l.startswith(b"CMDLINE=")]
            lb = [l for l in open(b, "rb").read().split(b"\r\n") if not l.startswith(b"CMDLINE=")]
            same, note = la == lb, f"{len(la)} lines"
        else:
            ca, da, na = cards_and_data(a)
            cb, db, nb = cards_and_data(b)
            same, note = ca == cb and da == db and na > 0 and nb > 0, f"{len(ca)} cards, {len(da)} data bytes"
        print(f"{run}/{name}: {'identical' if same else 'DIFFERENT'} ({note}, command line left out)")
        failures += not same
sys.exit(1 if failures else 0)
PY
