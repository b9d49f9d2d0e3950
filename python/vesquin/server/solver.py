"""The one place where the service calls the solver package.

Given a stored input (an image file, or a source list saved by the server) and the job's
hints in the package's own terms, `solve_input` returns a `Solved` record: the package's
Result (or None when the input could not be solved at all), the image size and, for a
failure, the reason. Nothing here knows about HTTP or the job table. Images go to
`vesquin.solve`, source lists to `vesquin.solve_centroids` (brightest first).
"""

import dataclasses

import numpy as np

import vesquin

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
    # As nova: only the hints the request gives, and a search narrowed by them stays narrowed.
    out = {"bin": max(1, int(hints.bin)), "threads": 1, "fallback": False}
    if hints.scale_arcsec_px:
        out["scale"] = hints.scale_arcsec_px
    if hints.ra_deg is not None and hints.dec_deg is not None and hints.radius_deg is not None:
        out.update(ra=hints.ra_deg, dec=hints.dec_deg, radius=hints.radius_deg)
    return out


def solve_input(path, source_list, catalogue_dir, hints):
    """Solves an image file (source_list None) or a source list (dict with 0-based x, y and
    width, height). Returns a Solved; a frame the package refuses (unreadable, too few stars,
    catalogue trouble) comes back with result None and the package's message."""
    kwargs = _keywords(hints)
    try:
        if source_list is None:
            result = vesquin.solve(path, catalogue(catalogue_dir), header_hints=False, **kwargs)
        else:
            kwargs.pop("bin")
            result = vesquin.solve_centroids(source_list["x"], source_list["y"], source_list["width"],
                                             source_list["height"], catalogue=catalogue(catalogue_dir), **kwargs)
    except vesquin.VesquinError as error:
        return Solved(None, 0, 0, str(error))
    except (ValueError, TypeError) as error:
        return Solved(None, 0, 0, str(error))
    return Solved(result, int(result.nx), int(result.ny), "" if result.ok else result.meaning)


def wcs_of(solved):
    """The solution as an astropy WCS with the image size, or None."""
    if solved.result is None or not solved.result.ok:
        return None
    return solved.result.wcs


def wcs_cards(solved):
    """The solution's header cards (80-character strings)."""
    return list(solved.result.wcs_cards)


def detected_stars(solved):
    """(x, y) arrays of the detected stars, 0-based pixels."""
    stars = solved.result.star_list
    return np.asarray(stars.x, dtype=float), np.asarray(stars.y, dtype=float)


def matched_stars(solved):
    """(image x, image y, model x, model y) arrays of the fit's matched stars, 0-based pixels:
    the image star, and where the solution puts its catalogue star."""
    m = solved.result.matches
    model_x, model_y = solved.result.wcs.all_world2pix(np.asarray(m["ra"], float), np.asarray(m["dec"], float), 0)
    return np.asarray(m["x"], float), np.asarray(m["y"], float), model_x, model_y
