"""The one place where the service calls the solver package.

Given a stored input (an image file, or a source list saved by the server) and the job's
hints in the package's own terms, `solve_input` returns a `Solved` record: the package's
Result (or None when the input could not be solved at all), the image size and, for a
failure, the reason. Nothing here knows about HTTP or the job table.

The package on this build solves image paths and pixel arrays only; a source list is
therefore drawn as an array of small Gaussian stars, brightest first, and that array is
solved: detection finds each star again within a few hundredths of a pixel.
"""

import dataclasses

import numpy as np

import vesquin

# Gaussian sigma of a drawn star, pixels, and the peak of the brightest one: wide enough for
# detection's sub-pixel centroid, faint steps small enough to keep the stars' order.
STAR_SIGMA_PX = 1.2
STAR_PEAK = 60000.0
STAR_RADIUS_PX = 5


@dataclasses.dataclass
class Hints:
    scale_arcsec_px: float = None   # a single scale hint (the middle of the caller's range)
    ra_deg: float = None
    dec_deg: float = None
    radius_deg: float = None
    bin: int = 1                    # binning of the first detection attempt


@dataclasses.dataclass
class Solved:
    result: object                  # vesquin.Result, or None when the input could not be solved
    width: int
    height: int
    error: str = ""


_catalogues = {}


def catalogue(path):
    """The catalogue folder opened once per process (workers keep it across jobs)."""
    if path not in _catalogues:
        _catalogues[path] = vesquin.Catalogue(path)
    return _catalogues[path]


def _keywords(hints):
    out = {"bin": max(1, int(hints.bin)), "threads": 1}
    if hints.scale_arcsec_px:
        out["scale"] = hints.scale_arcsec_px
    if hints.ra_deg is not None and hints.dec_deg is not None and hints.radius_deg is not None:
        out.update(ra=hints.ra_deg, dec=hints.dec_deg, radius=hints.radius_deg)
    return out


def source_list_image(x, y, width, height):
    """Float32 pixels (height x width) with one Gaussian star per position (0-based pixel
    centres), the first the brightest; positions outside the image are skipped."""
    pixels = np.zeros((height, width), dtype=np.float32)
    for rank, (sx, sy) in enumerate(zip(x, y)):
        if not (0 <= sx < width and 0 <= sy < height):
            continue
        peak = STAR_PEAK / (1.0 + 0.02 * rank)
        x0, x1 = max(int(sx) - STAR_RADIUS_PX, 0), min(int(sx) + STAR_RADIUS_PX + 1, width)
        y0, y1 = max(int(sy) - STAR_RADIUS_PX, 0), min(int(sy) + STAR_RADIUS_PX + 1, height)
        gx = np.exp(-0.5 * ((np.arange(x0, x1) - sx) / STAR_SIGMA_PX) ** 2)
        gy = np.exp(-0.5 * ((np.arange(y0, y1) - sy) / STAR_SIGMA_PX) ** 2)
        pixels[y0:y1, x0:x1] += (peak * np.outer(gy, gx)).astype(np.float32)
    return pixels


def solve_input(path, source_list, catalogue_dir, hints):
    """Solves an image file (source_list None) or a source list (dict with 0-based x, y and
    width, height). Returns a Solved; a frame the package refuses (unreadable, too few stars,
    catalogue trouble) comes back with result None and the package's message."""
    kwargs = _keywords(hints)
    try:
        if source_list is None:
            result = vesquin.solve(path, catalogue(catalogue_dir), **kwargs)
        else:
            pixels = source_list_image(source_list["x"], source_list["y"], source_list["width"],
                                       source_list["height"])
            result = vesquin.solve(pixels, catalogue(catalogue_dir), **kwargs)
    except vesquin.VesquinError as error:
        return Solved(None, 0, 0, str(error))
    except (ValueError, TypeError) as error:
        return Solved(None, 0, 0, str(error))
    return Solved(result, int(result.nx), int(result.ny), "" if result.ok else result.meaning)


def wcs_of(solved):
    """The solution as an astropy WCS with the image size, or None."""
    if solved.result is None or not solved.result.ok:
        return None
    return solved.result.to_wcs()


def wcs_cards(solved):
    """The solution's header cards (80-character strings)."""
    return list(solved.result.wcs_cards)


def detected_stars(solved):
    """(x, y) arrays of the detected stars, 0-based pixels."""
    stars = solved.result.star_list
    return np.asarray(stars.x, dtype=float), np.asarray(stars.y, dtype=float)


def matched_stars(solved):
    """(image x, image y, model x, model y) arrays of the fit's matched stars, 0-based pixels."""
    m = solved.result.matched_stars
    return (np.asarray(m.image_x, float), np.asarray(m.image_y, float), np.asarray(m.x, float),
            np.asarray(m.y, float))
