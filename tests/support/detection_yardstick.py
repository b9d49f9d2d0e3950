#!/usr/bin/python3
"""Judges a detected star list of a real frame against astrometry.net's image2xy (Debian package
astrometry.net, run as a black box), for the real-frame detection test and bench/real_recall.py.

    detection_yardstick.py IMAGE.fits REFERENCE.wcs CATALOGUE.csv[.gz] LIST.txt
        LIST.txt: one detected star per line, "x,y[,...]" in 0-based pixels. Prints
        recall50=R (share of image2xy's 50 brightest sources, hot pixels left out, with a
        star within 1.5 px), recall50_catalogue=R (the same over the 50 brightest that lie
        within 1.5 px of a catalogue star placed by the reference; nan when none do),
        catalogue_confirmed=N (how many those are), spurious=S (share of the list with no
        image2xy source within 1.5 px), spurious_same_depth=S (the same against image2xy
        run to 5 sigma, the depth the list goes to) and not_in_catalogue=S (share with
        neither an image2xy source nor a catalogue star within 1.5 px).
"""
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from astropy.io import fits

warnings.filterwarnings("ignore", message=".*more axes.*")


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


def image2xy(path, sigmas=None):
    """image2xy's sources of the image, 0-based, with their fluxes; its default 8-sigma peaks unless sigmas."""
    with tempfile.TemporaryDirectory() as tmp:
        xy = os.path.join(tmp, 'sources.xy.fits')
        args = ['image2xy', '-O', '-o', xy] + (['-p', str(sigmas)] if sigmas else []) + [path]
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        table = fits.getdata(xy)
        return np.column_stack([table['X'] - 1.0, table['Y'] - 1.0]), np.asarray(table['FLUX'], float)


def read_catalogue(path):
    """ra, dec columns of a star list CSV (plain or gzip, header line first)."""
    return np.loadtxt(path, delimiter=',', skiprows=1, usecols=(0, 1))


class Yardstick:
    """image2xy's view of one frame, computed once, against which star lists are judged."""

    def __init__(self, path, wcs_path=None, catalogue=None):
        self.sources, flux = image2xy(path)
        self.deep_sources, _ = image2xy(path, 5)
        image = fits.getdata(path).astype(float)
        while image.ndim > 2:
            image = image.sum(axis=0)
        self.shape = image.shape
        # image2xy keeps hot pixels: they are no stars, so the yardstick leaves them out.
        hot = np.array([single_pixel(image, x, y) for x, y in self.sources], dtype=bool).reshape(-1)
        self.hot_pixels = int(hot.sum())
        order = [i for i in np.argsort(-flux) if not hot[i]]
        self.top = self.sources[order[:50]]
        # Lit buildings and foliage give image2xy sources too: the second yardstick keeps only sources that are
        # catalogue stars placed by the reference solution.
        self.top_catalogue = np.zeros((0, 2))
        self.catalogue_xy = np.zeros((0, 2))
        if catalogue is not None and wcs_path and os.path.exists(wcs_path):
            self.catalogue_xy = catalogue_pixels(wcs_path, catalogue, self.shape)
            confirmed = [i for i in order if nearest(self.sources[i:i + 1], self.catalogue_xy)[0] <= 1.5]
            self.top_catalogue = self.sources[confirmed[:50]]

    def judge(self, stars):
        """The figures of the module's text for a list of (x, y) stars."""
        stars = np.asarray(stars, float).reshape(-1, 2)

        def share(mask):
            return float(np.mean(mask)) if len(mask) else 0.0
        return {
            'recall50': share(nearest(self.top, stars) <= 1.5) if len(self.top) else 1.0,
            'recall50_catalogue': share(nearest(self.top_catalogue, stars) <= 1.5) if len(self.top_catalogue) else float('nan'),
            'catalogue_confirmed': len(self.top_catalogue),
            'spurious': share(nearest(stars, self.sources) > 1.5),
            'spurious_same_depth': share(nearest(stars, self.deep_sources) > 1.5),
            # Stars image2xy does not list but the catalogue has (fainter ones found) are not spurious.
            'not_in_catalogue': share((nearest(stars, self.sources) > 1.5) & (nearest(stars, self.catalogue_xy) > 1.5)),
        }


def read_list(path):
    rows = [line.split(',') for line in open(path) if line.strip()]
    return np.array([[float(r[0]), float(r[1])] for r in rows]).reshape(-1, 2)


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    figures = Yardstick(sys.argv[1], sys.argv[2], read_catalogue(sys.argv[3])).judge(read_list(sys.argv[4]))
    for key, value in figures.items():
        print('%s=%s' % (key, value if isinstance(value, int) else '%.4f' % value))
