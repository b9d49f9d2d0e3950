"""Solves one job and writes its result files into the job's folder; runs in a worker
process. Given the job row, the data folder and the catalogue folder, `run_job` returns
(calibration, error): nova's calibration record of a solved frame and "" , or None and the
reason it was not solved. Files are written to a temporary name and renamed when complete,
so a job cut short leaves no half-written file behind a name the server serves.

Files of a job folder: wcs.fits (the solution's header, no data), new.fits (the image with
the solution's cards; image uploads only) and annotated.png (the picture, row 0 at the top,
green circles on the detected stars, red squares where the solution puts the matched
catalogue stars).
"""

import json
import math
import os

import numpy as np

from . import nova, solver, uploads

RESULT_FILES = {"wcs": "wcs.fits", "new_fits": "new.fits", "annotated": "annotated.png"}
MAX_PICTURE_SIDE = 1200  # pixels of the annotated picture's longer side


def job_folder(data_dir, job_id):
    return os.path.join(data_dir, "jobs", str(int(job_id)))


def input_path(data_dir, input_name):
    return os.path.join(data_dir, "uploads", input_name)


def _replace(path, write):
    temporary = path + ".tmp"
    write(temporary)
    os.replace(temporary, path)


def _hints(job):
    settings = job["settings"]
    area = nova.area_hint(settings)
    hints = solver.Hints(scale_arcsec_px=nova.scale_hint(settings, job["width"]), bin=nova.downsample(settings))
    if area is not None:
        hints.ra_deg, hints.dec_deg, hints.radius_deg = area
    return hints


def _pixels(path, kind):
    """The image as a 2-D float array, row 0 the first stored row (planes of a cube summed)."""
    if kind in ("fits", "fits.gz"):
        from astropy.io import fits
        with fits.open(path, memmap=False) as hdus:
            data = next(h.data for h in hdus if h.is_image and h.data is not None and h.data.ndim >= 2)
            data = np.asarray(data, dtype=np.float32)
    else:
        from PIL import Image
        with Image.open(path) as picture:
            if picture.mode not in ("L", "I", "I;16", "I;16B", "F"):
                picture = picture.convert("L")
            data = np.asarray(picture, dtype=np.float32)
    while data.ndim > 2:
        data = data.sum(axis=0)
    return data


def _write_wcs(path, solved, job):
    from astropy.io import fits
    header = fits.Header.fromstring("".join(solver.wcs_cards(solved)) + "END".ljust(80))
    header["IMAGEW"] = (job["width"], "image width, pixels")
    header["IMAGEH"] = (job["height"], "image height, pixels")
    hdu = fits.PrimaryHDU()
    hdu.header.extend(header, unique=True)
    _replace(path, lambda target: hdu.writeto(target, output_verify="silentfix"))
    return header


def _write_new_fits(path, source, kind, cards_header):
    from astropy.io import fits
    if kind in ("fits", "fits.gz"):
        with fits.open(source, memmap=False) as hdus:
            image = next(h for h in hdus if h.is_image and h.data is not None and h.data.ndim >= 2)
            hdu = fits.PrimaryHDU(data=image.data, header=image.header)
    else:
        hdu = fits.PrimaryHDU(data=_pixels(source, kind))
    for card in cards_header.cards:
        if card.keyword not in ("", "COMMENT", "HISTORY"):
            hdu.header[card.keyword] = (card.value, card.comment)
    _replace(path, lambda target: hdu.writeto(target, output_verify="silentfix"))


def _stretched(pixels):
    """8-bit square-root stretch from the median (the sky) to the 99.9th percentile."""
    finite = pixels[np.isfinite(pixels)]
    if finite.size == 0:
        return np.zeros(pixels.shape, dtype=np.uint8)
    low, high = np.percentile(finite, [50.0, 99.9])
    scaled = np.clip((np.nan_to_num(pixels, nan=low) - low) / max(high - low, 1e-12), 0, 1)
    return (np.sqrt(scaled) * 255).astype(np.uint8)


def _write_annotated(path, pixels, solved, width, height):
    from PIL import Image, ImageDraw
    step = max(1, math.ceil(max(width, height) / MAX_PICTURE_SIDE))
    if pixels is None:
        gray = np.zeros((height // step + 1, width // step + 1), dtype=np.uint8)
    else:
        gray = _stretched(pixels[::step, ::step])
    picture = Image.fromarray(gray, "L").convert("RGB")
    draw = ImageDraw.Draw(picture)
    sx, sy = solver.detected_stars(solved)
    for x, y in zip(sx / step, sy / step):
        draw.ellipse((x - 6, y - 6, x + 6, y + 6), outline=(0, 230, 0), width=2)
    _, _, mx, my = solver.matched_stars(solved)
    for x, y in zip(mx / step, my / step):
        draw.rectangle((x - 4, y - 4, x + 4, y + 4), outline=(255, 40, 40), width=2)
    _replace(path, lambda target: picture.save(target, format="PNG"))


def _angle_deg(a, b):
    ra1, dec1, ra2, dec2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    cos_angle = (math.sin(dec1) * math.sin(dec2) + math.cos(dec1) * math.cos(dec2) * math.cos(ra1 - ra2))
    return math.degrees(math.acos(max(-1.0, min(1.0, cos_angle))))


def _calibration(solved, job):
    wcs = solver.wcs_of(solved)
    width, height = solved.width, solved.height
    centre = [float(v) for v in wcs.all_pix2world([[(width - 1) / 2, (height - 1) / 2]], 0)[0]]
    corner = [float(v) for v in wcs.all_pix2world([[-0.5, -0.5]], 0)[0]]
    cd = wcs.pixel_scale_matrix
    return nova.calibration(((cd[0, 0], cd[0, 1]), (cd[1, 0], cd[1, 1])), centre, _angle_deg(centre, corner),
                            width, height, job["input_kind"] in uploads.ROWS_TOP_DOWN)


def run_job(job, data_dir, catalogue_dir):
    folder = job_folder(data_dir, job["id"])
    os.makedirs(folder, exist_ok=True)
    source = input_path(data_dir, job["input_name"])
    try:
        hints = _hints(job)
    except nova.HintError as error:
        return None, str(error)
    source_list = None
    if job["input_kind"] == "xylist":
        with open(source) as stream:
            source_list = json.load(stream)
    solved = solver.solve_input(source, source_list, catalogue_dir, hints)
    if solved.result is None or not solved.result.ok:
        return None, solved.error or "no solution"
    cards = _write_wcs(os.path.join(folder, RESULT_FILES["wcs"]), solved, job)
    pixels = None
    if source_list is None:
        _write_new_fits(os.path.join(folder, RESULT_FILES["new_fits"]), source, job["input_kind"], cards)
        pixels = _pixels(source, job["input_kind"])
    _write_annotated(os.path.join(folder, RESULT_FILES["annotated"]), pixels, solved, solved.width, solved.height)
    return _calibration(solved, job), ""
