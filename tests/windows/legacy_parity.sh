#!/usr/bin/env bash
# The Windows build against the Linux build on the same input: both build the catalogue of
# the sample region from ../shared/data/stars.csv.gz (the files must be identical), then
# solve the rendered sample field (Orion's belt, 1600 x 1200 at 9"/px) through the legacy
# command line, hinted with -update and blind with -sip. The .ini and .wcs files and the
# updated image must be the same line by line and card by card: keywords, order, comments,
# texts and the image data byte for byte. Two things differ by nature: the recorded command
# line names each build's own program (the .ini's CMDLINE line and the "COMMENT cmdline:"
# cards are left out), and the last digits of the numbers, since the C runtimes' sin, cos,
# atan2, hypot, lgamma... differ in the last bit on some arguments (numbers must agree to
# 1e-8 relative, the SIP terms through the sky positions they give, within 1e-5 arcsec over a
# 9 x 9 grid, through astropy). Prints each solve's time on both systems and their ratio.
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
         "$windows/app/vesquin.exe" "$windows/tools/vesquin-catalogue.exe"; do
  [ -f "$f" ] || { echo "legacy_parity: $f is missing" >&2; exit 1; }
done
# The shared star data lies beside the clone; a bare clone has none: skipped (code 77), saying so.
[ -f "$stars" ] || { echo "legacy_parity: skipped, $stars is missing" >&2; exit 77; }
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
seconds() { /usr/bin/python3 -c 'import sys, time; print(f"{time.time():.3f}")'; }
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
  /usr/bin/python3 - "$name" "$t0" "$t1" "$t2" "$work/linux/$name/out.txt" "$work/windows/$name/out.txt" <<'PY'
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
/usr/bin/python3 - "$work" <<'PY'
import re, sys, warnings
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS
warnings.simplefilter("ignore")
work = sys.argv[1]
NUMBER = re.compile(r"^[ ]*[-+]?[0-9.]+([EeDd][-+]?[0-9]+)?[ ]*$")

def close(a, b):
    # The C runtimes' sin, cos, atan2, hypot, ... differ in the last bit on some arguments.
    return abs(a - b) <= 1e-8 * max(abs(a), abs(b))

def ini_same(a, b):
    la, lb = a.split(b"\r\n"), b.split(b"\r\n")
    if len(la) != len(lb):
        return False, 0, len(la)
    exact = 0
    for x, y in zip(la, lb):
        if x == y or (x.startswith(b"CMDLINE=") and y.startswith(b"CMDLINE=")):
            exact += x == y
            continue
        kx, _, vx = x.partition(b"=")
        ky, _, vy = y.partition(b"=")
        if kx != ky or not (NUMBER.match(vx.decode()) and NUMBER.match(vy.decode()) and close(float(vx), float(vy))):
            return False, exact, len(la)
    return True, exact, len(la)

def cards_and_data(path):
    data = open(path, "rb").read()
    cards, at = [], 0
    while at + 80 <= len(data):
        card = data[at:at + 80].decode("ascii")
        at += 80
        if card.startswith("END     "):
            break
        if not card.startswith("COMMENT cmdline:"):
            cards.append(card)
    return cards, data[(at + 2879) // 2880 * 2880:]

def fits_same(a, b):
    ca, da = cards_and_data(a)
    cb, db = cards_and_data(b)
    if len(ca) != len(cb) or da != db:
        return False, 0, len(ca)
    exact = 0
    for x, y in zip(ca, cb):
        if x == y:
            exact += 1
            continue
        value_x, _, comment_x = x[10:].partition(" /")
        value_y, _, comment_y = y[10:].partition(" /")
        if x[:10] != y[:10] or comment_x.strip() != comment_y.strip() or not (NUMBER.match(value_x) and NUMBER.match(value_y)):
            return False, exact, len(ca)
        sip = re.match(r"^(A|B|AP|BP)_[0-9]_[0-9] ", x)  # judged by the sky positions below
        if not sip and not close(float(value_x.replace("D", "E")), float(value_y.replace("D", "E"))):
            return False, exact, len(ca)
    return True, exact, len(ca)

def sky_difference(a, b):
    x, y = np.meshgrid(np.linspace(0, 1599, 9), np.linspace(0, 1199, 9))
    ra1, dec1 = WCS(fits.getheader(a)).all_pix2world(x, y, 0)
    ra2, dec2 = WCS(fits.getheader(b)).all_pix2world(x, y, 0)
    return float(np.max(np.hypot((ra1 - ra2) * np.cos(np.radians(dec1)), dec1 - dec2)) * 3600.0)

failures = 0
for run, files in (("hinted", ("orion.ini", "orion.wcs", "orion.fits")), ("blind", ("orion.ini", "orion.wcs"))):
    for name in files:
        a, b = f"{work}/linux/{run}/{name}", f"{work}/windows/{run}/{name}"
        if name.endswith(".ini"):
            same, exact, total = ini_same(open(a, "rb").read(), open(b, "rb").read())
            note = f"{exact} of {total} lines byte-identical"
        else:
            same, exact, total = fits_same(a, b)
            note = f"{exact} of {total} cards byte-identical, data identical"
            if same:
                arcsec = sky_difference(a, b)
                same = arcsec < 1e-5
                note += f", sky positions within {arcsec:.1e}\""
        print(f"{run}/{name}: {'same' if same else 'DIFFERENT'} ({note})")
        failures += not same
sys.exit(1 if failures else 0)
PY
