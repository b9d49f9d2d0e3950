#!/usr/bin/python3
"""real_recall.py - detection recall on real frames, with astrometry.net's image2xy as the yardstick.

    /usr/bin/python3 bench/real_recall.py --bench build/bench/bench_detect --set /work/shared/real [--bin 1]

For every NAME.fits of the set: runs both detection passes (bench_detect list) and image2xy (default settings,
its own run time measured), then prints per frame and pass: stars found, time, recall = share of the 50 brightest
image2xy sources that are not hot pixels (single or pairs) with a star within 1.5 px, the same over
the 50 brightest image2xy sources within 1.5 px of a catalogue star placed by the reference NAME.wcs, and spurious = share of the stars with no image2xy source within 1.5 px,
and the share with neither an image2xy source nor a catalogue star within 1.5 px.
"""
import argparse, glob, os, subprocess, tempfile, time
import warnings
import numpy as np
from astropy.io import fits


def nearest(a, b):
    """Distance from every point of a to its nearest point of b (inf when b is empty)."""
    if len(a) == 0:
        return np.zeros(0)
    if len(b) == 0:
        return np.full(len(a), np.inf)
    d = np.hypot(a[:, None, 0] - b[None, :, 0], a[:, None, 1] - b[None, :, 1])
    return d.min(axis=1)


def single_pixel(image, x, y):
    """True when the source is a hot pixel or pair: the brightest pixel of the 3 x 3 square around (x, y), above the
    median of its 9 x 9 square, has 3 lowest of 4 neighbours averaging under 0.15 of that excess (stars spread over
    several pixels)."""
    h, w = image.shape
    xi, yi = int(round(x)), int(round(y))
    if xi < 5 or yi < 5 or xi >= w - 5 or yi >= h - 5:
        return False
    box = image[yi - 1:yi + 2, xi - 1:xi + 2]
    dy, dx = np.unravel_index(np.argmax(box), box.shape)
    py, px = yi - 1 + dy, xi - 1 + dx
    level = np.median(image[py - 4:py + 5, px - 4:px + 5])
    peak = image[py, px] - level
    around = np.mean(sorted([image[py - 1, px], image[py + 1, px], image[py, px - 1], image[py, px + 1]])[:3]) - level
    return peak > 0 and around < 0.15 * peak


def catalogue_pixels(wcs_path, stars, shape):
    """Pixel positions (0-based) of the catalogue stars inside the frame, through the reference TAN-SIP solution."""
    from astropy.wcs import WCS
    wcs = WCS(fits.getheader(wcs_path))
    h, w = shape
    centre = wcs.all_pix2world([[w / 2, h / 2]], 0)[0]
    corner = wcs.all_pix2world([[0, 0]], 0)[0]
    ra0, dec0 = np.radians(centre)
    ra, dec = np.radians(stars[:, 0]), np.radians(stars[:, 1])
    cos_d = np.sin(dec0) * np.sin(dec) + np.cos(dec0) * np.cos(dec) * np.cos(ra - ra0)
    r1 = np.radians(corner)
    cos_r = np.sin(dec0) * np.sin(r1[1]) + np.cos(dec0) * np.cos(r1[1]) * np.cos(r1[0] - ra0)
    near = stars[cos_d > cos_r - 0.001]
    xy = wcs.all_world2pix(near[:, :2], 0)
    inside = (xy[:, 0] > -1) & (xy[:, 0] < w) & (xy[:, 1] > -1) & (xy[:, 1] < h)
    return xy[inside]


warnings.filterwarnings("ignore", message=".*more axes.*")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', required=True)
    ap.add_argument('--set', required=True)
    ap.add_argument('--bin', default='1')
    ap.add_argument('--only')
    ap.add_argument('--catalogue', default='/work/shared/data/stars.csv.gz',
                    help='ra,dec,... star list: image2xy sources within 1.5 px of one of its stars are confirmed stars')
    a = ap.parse_args()
    catalogue = np.loadtxt(a.catalogue, delimiter=',', skiprows=1, usecols=(0, 1)) if a.catalogue else None
    tmp = tempfile.mkdtemp()
    print('frame,pass,stars,seconds,recall50,recall50_catalogue,catalogue_confirmed,spurious,spurious_not_in_catalogue,image2xy_sources,image2xy_hot_pixels,image2xy_seconds')
    worst = {'first': 1.0, 'sensitive': 1.0}
    for path in sorted(glob.glob(os.path.join(a.set, '*.fits'))):
        name = os.path.basename(path)[:-5]
        if a.only and name not in a.only.split(','):
            continue
        xy = os.path.join(tmp, name + '.xy.fits')
        t0 = time.time()
        subprocess.run(['image2xy', '-O', '-o', xy, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        t_xy = time.time() - t0
        table = fits.getdata(xy)
        ref = np.column_stack([table['X'] - 1.0, table['Y'] - 1.0])  # FITS 1-based to 0-based
        order = np.argsort(-table['FLUX'])
        image = fits.getdata(path).astype(float)
        while image.ndim > 2:
            image = image.sum(axis=0)
        # image2xy keeps hot pixels: they are no stars, so the yardstick leaves them out.
        hot = np.array([single_pixel(image, x, y) for x, y in ref], dtype=bool).reshape(-1)
        order = [i for i in order if not hot[i]]
        top = ref[order[:50]]
        # Lit buildings and foliage give image2xy sources too: the second yardstick keeps only sources that are
        # catalogue stars placed by the reference solution.
        top_cat = np.zeros((0, 2))
        cat_xy = np.zeros((0, 2))
        wcs_path = path[:-5] + '.wcs'
        if catalogue is not None and os.path.exists(wcs_path):
            cat_xy = catalogue_pixels(wcs_path, catalogue, image.shape)
            confirmed = [i for i in order if nearest(ref[i:i + 1], cat_xy)[0] <= 1.5]
            top_cat = ref[confirmed[:50]]
        out = os.path.join(tmp, name)
        text = subprocess.run([a.bench, 'list', path, a.bin, out], capture_output=True, text=True, check=True).stdout
        seconds = {line.split()[0]: float(line.split()[3]) for line in text.splitlines()}
        for p in ('first', 'sensitive'):
            rows = [l.split(',') for l in open(out + '.' + p + '.txt')]
            stars = np.array([[float(r[0]), float(r[1])] for r in rows]).reshape(-1, 2)
            recall = float(np.mean(nearest(top, stars) <= 1.5)) if len(top) else 1.0
            recall_cat = float(np.mean(nearest(top_cat, stars) <= 1.5)) if len(top_cat) else float('nan')
            spurious = float(np.mean(nearest(stars, ref) > 1.5)) if len(stars) else 0.0
            # Stars image2xy does not list but the catalogue has (fainter ones found) are not spurious.
            unexplained = float(np.mean((nearest(stars, ref) > 1.5) & (nearest(stars, cat_xy) > 1.5))) if len(stars) else 0.0
            worst[p] = min(worst[p], recall)
            print(f'{name},{p},{len(stars)},{seconds[p]:.4f},{recall:.2f},{recall_cat:.2f},{len(top_cat)},{spurious:.2f},{unexplained:.2f},{len(ref)},{int(hot.sum())},{t_xy:.3f}')
    print(f'worst recall50: first {worst["first"]:.2f} sensitive {worst["sensitive"]:.2f}')


if __name__ == '__main__':
    main()
