#!/usr/bin/python3
"""Checks a solver report against a reference WCS, for the real-frame tests and benchmark.

    real_frame_check.py epoch IMAGE.fits
        prints the decimal year of DATE-OBS, or nothing when the header has none
    real_frame_check.py compare REPORT.txt REFERENCE.wcs WIDTH HEIGHT
        prints max_px=D: the largest distance in pixels, over an 11 x 11 grid spanning the
        image, between a pixel and where the reference puts the sky position that the
        report's plate model gives it; max_px=nan when the report holds no solution
    real_frame_check.py sky IMAGE.fits REFERENCE.wcs STARS.csv.gz EPOCH REPORT.txt [REPORT.txt ...]
        an independent look at the sky: image2xy's sources are placed on the sky through the
        reference and through each report's plate model; prints reference_within_1px=N, then
        a line within_1px=N per report: how many sources land within 1 px of a star of the
        list (ra,dec,pmra,pmdec,mag, gzip) moved to EPOCH; within_1px=nan for an unsolved report
"""
import gzip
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


def read_report(path):
    report = {}
    for line in open(path):
        key, sep, value = line.rstrip('\n').partition('=')
        if sep:
            report[key] = value
    return report if report.get('ok') == '1' and 'cx' in report else None


def report_sky(report, x, y, width, height):
    """Sky positions (degrees) the report's plate model gives 0-based pixels x, y."""
    ra0, dec0, norm = float(report['ra0']), float(report['dec0']), float(report['norm'])
    cx = np.array([float(t) for t in report['cx'].split()])
    cy = np.array([float(t) for t in report['cy'].split()])
    u, v = (x - width / 2.0) / norm, (y - height / 2.0) / norm
    terms = np.stack([np.ones_like(u), v, u, v * v, u * v, u * u, v ** 3, u * v * v, u * u * v, u ** 3])
    return unproject(cx @ terms, cy @ terms, ra0, dec0)


def read_reference(wcs_path):
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')
        return WCS(fits.getheader(wcs_path), naxis=2)


def compare(report_path, wcs_path, width, height):
    report = read_report(report_path)
    if report is None:
        print('max_px=nan')
        return
    gx, gy = np.meshgrid(np.linspace(0, width - 1, 11), np.linspace(0, height - 1, 11))
    gx, gy = gx.ravel(), gy.ravel()
    ra, dec = report_sky(report, gx, gy, width, height)
    px, py = read_reference(wcs_path).all_world2pix(ra, dec, 0)
    print('max_px=%.4f' % np.hypot(px - gx, py - gy).max())


def tangent(ra, dec, ra0, dec0):
    """Gnomonic projection about (ra0, dec0), degrees in, degrees out."""
    a, d = np.radians(ra - ra0), np.radians(dec)
    d0 = math.radians(dec0)
    cos_c = math.sin(d0) * np.sin(d) + math.cos(d0) * np.cos(d) * np.cos(a)
    xi = np.cos(d) * np.sin(a) / cos_c
    eta = (math.cos(d0) * np.sin(d) - math.sin(d0) * np.cos(d) * np.cos(a)) / cos_c
    return np.degrees(xi), np.degrees(eta)


def cone_stars(path, ra0, dec0, radius, epoch):
    """Stars of the list within radius degrees of (ra0, dec0), moved to epoch."""
    limit = math.cos(math.radians(radius))
    s0, c0 = math.sin(math.radians(dec0)), math.cos(math.radians(dec0))
    ra, dec = [], []
    with gzip.open(path, 'rt') as lines:
        next(lines)
        for line in lines:
            f = line.split(',')
            d = float(f[1])
            if abs(d - dec0) > radius:
                continue
            a = float(f[0])
            if s0 * math.sin(math.radians(d)) + c0 * math.cos(math.radians(d)) * math.cos(math.radians(a - ra0)) < limit:
                continue
            years = epoch - 2000.0
            pmra, pmdec = float(f[2] or 0), float(f[3] or 0)
            ra.append(a + pmra / 3.6e6 * years / max(math.cos(math.radians(d)), 1e-6))
            dec.append(d + pmdec / 3.6e6 * years)
    return np.array(ra), np.array(dec)


def sky(image_path, wcs_path, stars_path, epoch, report_paths):
    from detection_yardstick import image2xy
    sources, _ = image2xy(image_path)
    x, y = sources[:, 0], sources[:, 1]
    header = fits.getheader(image_path)
    width, height = header['NAXIS1'], header['NAXIS2']
    reference = read_reference(wcs_path)
    (ra0, dec0), = reference.all_pix2world([[width / 2.0, height / 2.0]], 0)
    scale = math.sqrt(abs(np.linalg.det(reference.pixel_scale_matrix)))  # degrees per pixel
    star_ra, star_dec = cone_stars(stars_path, ra0, dec0, 0.6 * math.hypot(width, height) * scale + 0.5, epoch)
    sx, sy = tangent(star_ra, star_dec, ra0, dec0)

    def within_1px(ra, dec):
        px, py = tangent(np.asarray(ra), np.asarray(dec), ra0, dec0)
        count = 0
        for i in range(0, len(px), 256):
            d = np.hypot(px[i:i + 256, None] - sx[None, :], py[i:i + 256, None] - sy[None, :]).min(axis=1)
            count += int(np.sum(d <= scale))
        return count

    print('reference_within_1px=%d' % within_1px(*reference.all_pix2world(x, y, 0)))
    for path in report_paths:
        report = read_report(path)
        print('within_1px=nan' if report is None else 'within_1px=%d' % within_1px(*report_sky(report, x, y, width, height)))


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'epoch':
        epoch(sys.argv[2])
    elif len(sys.argv) == 6 and sys.argv[1] == 'compare':
        compare(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif len(sys.argv) >= 7 and sys.argv[1] == 'sky':
        sky(sys.argv[2], sys.argv[3], sys.argv[4], float(sys.argv[5]), sys.argv[6:])
    else:
        sys.exit(__doc__)
