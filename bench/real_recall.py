#!/usr/bin/python3
"""real_recall.py - detection recall on real frames, with astrometry.net's image2xy as the yardstick.

    /usr/bin/python3 bench/real_recall.py --bench build/bench/bench_detect --set /work/shared/real [--bin 1]

For every NAME.fits of the set: runs both detection passes (bench_detect list) and image2xy (default settings,
its own run time measured), then prints per frame and pass: stars found, time, recall = share of the 50 brightest
image2xy sources that are not hot pixels (single or pairs) with a star within 1.5 px, the same over
the 50 brightest image2xy sources within 1.5 px of a catalogue star placed by the reference NAME.wcs, and spurious = share of the stars with no image2xy source within 1.5 px,
the share with neither an image2xy source nor a catalogue star within 1.5 px, and the share with no source of
image2xy run to 5 sigma (the depth of the sensitive pass; its default stops at 8). The figures are those of
tests/support/detection_yardstick.py.
"""
import argparse, glob, os, subprocess, sys, tempfile, time
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'support'))
from detection_yardstick import Yardstick, read_catalogue, read_list  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', required=True)
    ap.add_argument('--set', required=True)
    ap.add_argument('--bin', default='1')
    ap.add_argument('--only')
    ap.add_argument('--catalogue', default='/work/shared/data/stars.csv.gz',
                    help='ra,dec,... star list: image2xy sources within 1.5 px of one of its stars are confirmed stars')
    a = ap.parse_args()
    catalogue = read_catalogue(a.catalogue) if a.catalogue else None
    tmp = tempfile.mkdtemp()
    print('frame,pass,stars,seconds,recall50,recall50_catalogue,catalogue_confirmed,spurious,spurious_not_in_catalogue,'
          'spurious_same_depth,image2xy_sources,image2xy_hot_pixels,image2xy_seconds')
    worst = {'first': 1.0, 'sensitive': 1.0}
    for path in sorted(glob.glob(os.path.join(a.set, '*.fits'))):
        name = os.path.basename(path)[:-5]
        if a.only and name not in a.only.split(','):
            continue
        t0 = time.time()
        subprocess.run(['image2xy', '-O', '-o', os.path.join(tmp, 'timed.xy.fits'), path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        t_xy = time.time() - t0
        yardstick = Yardstick(path, path[:-5] + '.wcs', catalogue)
        out = os.path.join(tmp, name)
        text = subprocess.run([a.bench, 'list', path, a.bin, out], capture_output=True, text=True, check=True).stdout
        seconds = {line.split()[0]: float(line.split()[3]) for line in text.splitlines()}
        for p in ('first', 'sensitive'):
            stars = read_list(out + '.' + p + '.txt')
            f = yardstick.judge(stars)
            worst[p] = min(worst[p], f['recall50'])
            print(f"{name},{p},{len(stars)},{seconds[p]:.4f},{f['recall50']:.2f},{f['recall50_catalogue']:.2f},"
                  f"{f['catalogue_confirmed']},{f['spurious']:.2f},{f['not_in_catalogue']:.2f},{f['spurious_same_depth']:.2f},"
                  f"{len(yardstick.sources)},{yardstick.hot_pixels},{t_xy:.3f}")
    print(f'worst recall50: first {worst["first"]:.2f} sensitive {worst["sensitive"]:.2f}')


if __name__ == '__main__':
    main()
