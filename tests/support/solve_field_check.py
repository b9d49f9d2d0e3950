#!/usr/bin/python3
"""Reads solve-field result files with astropy, for the tests of vesquin-solve-field.

    solve_field_check.py LABEL:MODE:FILE[:POINTS] ...
        one check per argument (astropy is imported once); every printed key is prefixed
        with "LABEL.". The modes:
    wcs FILE.wcs POINTS.txt
        POINTS.txt holds "x y ra dec" lines: 0-based pixels and their true sky position
        (degrees). Prints max_px=D, the largest distance in pixels between a point and where
        the file's WCS (SIP included) puts its sky position, then crpix1=, crpix2=, imagew=,
        imageh= and ctype1= from the header
    corr FILE.corr
        prints columns=NAME,NAME,... rows=N and max_px=D, the largest distance between
        (field_x, field_y) and (index_x, index_y)
    axy FILE.axy
        prints columns=NAME,... rows=N imagew=W imageh=H
"""
import contextlib
import io
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS


def check_wcs(path, points):
    header = fits.getheader(path)
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')  # a header-only file has NAXIS = 0
        wcs = WCS(header)
    data = np.loadtxt(points, ndmin=2)
    x, y = wcs.all_world2pix(data[:, 2], data[:, 3], 0)
    worst = float(np.max(np.hypot(x - data[:, 0], y - data[:, 1])))
    print('max_px=%.4f' % worst)
    print('crpix1=%.4f\ncrpix2=%.4f' % (header['CRPIX1'], header['CRPIX2']))
    print('imagew=%s\nimageh=%s\nctype1=%s' % (header.get('IMAGEW'), header.get('IMAGEH'), header['CTYPE1']))


def table(path):
    with fits.open(path) as hdus:
        data = hdus[1].data
        print('columns=%s\nrows=%d' % (','.join(data.columns.names), len(data)))
        return hdus[0].header, hdus[1].header, np.array(data)


def check_corr(path):
    _, _, data = table(path)
    d = np.hypot(data['field_x'] - data['index_x'], data['field_y'] - data['index_y'])
    print('max_px=%.4f' % (float(np.max(d)) if len(d) else float('nan')))


def check_axy(path):
    _, header, _ = table(path)
    print('imagew=%s\nimageh=%s' % (header.get('IMAGEW'), header.get('IMAGEH')))


if __name__ == '__main__':
    for job in sys.argv[1:]:
        label, mode, *paths = job.split(':')
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            {'wcs': check_wcs, 'corr': check_corr, 'axy': check_axy}[mode](*paths)
        for line in out.getvalue().splitlines():
            print('%s.%s' % (label, line))
