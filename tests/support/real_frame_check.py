#!/usr/bin/python3
"""Checks a solver report against a reference WCS, for the real-frame tests and benchmark.

    real_frame_check.py epoch IMAGE.fits
        prints the decimal year of DATE-OBS, or nothing when the header has none
    real_frame_check.py compare REPORT.txt REFERENCE.wcs WIDTH HEIGHT
        prints max_px=D: the largest distance in pixels, over an 11 x 11 grid spanning the
        image, between a pixel and where the reference puts the sky position that the
        report's plate model gives it; max_px=nan when the report holds no solution
"""
import math
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.time import Time
from astropy.wcs import WCS


def epoch(path):
    try:
        print('%.4f' % Time(fits.getheader(path)['DATE-OBS'].strip()).decimalyear)
    except Exception:
        pass


def unproject(xi, eta, ra0, dec0):
    # Gnomonic, arcseconds about (ra0, dec0) in degrees, to degrees.
    x, y = np.radians(xi / 3600.0), np.radians(eta / 3600.0)
    a0, d0 = math.radians(ra0), math.radians(dec0)
    denom = math.cos(d0) - y * math.sin(d0)
    ra = a0 + np.arctan2(x, denom)
    dec = np.arctan2(math.sin(d0) + y * math.cos(d0), np.hypot(x, denom))
    return np.degrees(ra) % 360.0, np.degrees(dec)


def compare(report_path, wcs_path, width, height):
    report = {}
    for line in open(report_path):
        key, sep, value = line.rstrip('\n').partition('=')
        if sep:
            report[key] = value
    if report.get('ok') != '1' or 'cx' not in report:
        print('max_px=nan')
        return
    ra0, dec0, norm = float(report['ra0']), float(report['dec0']), float(report['norm'])
    cx = np.array([float(t) for t in report['cx'].split()])
    cy = np.array([float(t) for t in report['cy'].split()])
    gx, gy = np.meshgrid(np.linspace(0, width - 1, 11), np.linspace(0, height - 1, 11))
    gx, gy = gx.ravel(), gy.ravel()
    u, v = (gx - width / 2.0) / norm, (gy - height / 2.0) / norm
    terms = np.stack([np.ones_like(u), v, u, v * v, u * v, u * u, v ** 3, u * v * v, u * u * v, u ** 3])
    ra, dec = unproject(cx @ terms, cy @ terms, ra0, dec0)
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        reference = WCS(fits.getheader(wcs_path), naxis=2)
    px, py = reference.all_world2pix(ra, dec, 0)
    print('max_px=%.4f' % np.hypot(px - gx, py - gy).max())


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'epoch':
        epoch(sys.argv[2])
    elif len(sys.argv) == 6 and sys.argv[1] == 'compare':
        compare(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit(__doc__)
