"""Vesquin plate solver for Python.

    import vesquin
    cat = vesquin.Catalogue("/path/to/catalogue")
    result = vesquin.solve("frame.fits", cat, scale=1.2)
    if result.ok:
        print(result.ra, result.dec, result.scale)
        wcs = result.to_wcs()

The solve is the command line's own pipeline (the native module runs the same detection,
search, refit and TAN-SIP export); nothing is written to files. See vesquin.distributed for
solving many frames on a Dask cluster.
"""

import math
import os

import numpy as np

from . import _vesquin

__all__ = [
    "Catalogue", "solve", "Result", "VesquinError", "ImageError", "CatalogueError", "TooFewStarsError",
    "EXIT_MEANINGS", "REPORT_KEYS",
]

# The command line's exit codes and what they mean.
EXIT_MEANINGS = {
    0: "solved",
    1: "no solution",
    2: "too few stars",
    16: "image unreadable",
    32: "catalogue file missing",
    33: "catalogue unreadable or failure during detection and search",
}

# Every key of the report in report order: name -> (meaning, unit); the same table makes the
# command line's report, its JSON and the fields of a Result.
REPORT_KEYS = {name: (meaning, unit) for name, meaning, unit in _vesquin.report_keys()}

SUPPORTED_DTYPES = ("uint8", "uint16", "int16", "int32", "float32", "float64")


class VesquinError(Exception):
    """A frame or catalogue that cannot be solved; `code` is the command line's exit code."""

    def __init__(self, message, code):
        super().__init__(message)
        self.message = message
        self.code = code
        self.meaning = EXIT_MEANINGS.get(code, "unknown")

    def __str__(self):
        return "%s (exit code %d: %s)" % (self.message, self.code, self.meaning)

    def __reduce__(self):
        return (self.__class__, (self.message, self.code))


class ImageError(VesquinError):
    """Exit code 16: the image cannot be read."""


class CatalogueError(VesquinError):
    """Exit codes 32 and 33: a catalogue file is missing or cannot be read."""


class TooFewStarsError(VesquinError):
    """Exit code 2: detection found fewer stars than a solve needs."""


def _error_for(code, message):
    cls = {16: ImageError, 32: CatalogueError, 33: CatalogueError, 2: TooFewStarsError}.get(code, VesquinError)
    return cls(message, code)


class Catalogue:
    """A catalogue folder (stars.bin and the quad index), opened once and shared by every
    solve in the process. Its files are mapped read-only, so processes on one machine share
    the pages. Pickles as its path: a process that unpickles it opens the folder itself."""

    def __init__(self, path):
        self.path = os.fspath(path)
        opened, code, message = _vesquin.open_catalogue(self.path)
        if opened is None:
            raise _error_for(code, message)
        self._opened = opened

    @property
    def has_quad_file(self):
        return self._opened.has_quad_file

    def __reduce__(self):
        return (Catalogue, (self.path,))

    def __repr__(self):
        return "vesquin.Catalogue(%r)" % self.path


class Result:
    """The outcome of one solve. Every key of the command line's report is an attribute
    (ok, stars, nx, ny, bin, quads_tried, ..., ra, dec, scale, rot, parity, matched, rms,
    ..., cx, cy; the solution keys only when solved), with full precision; `report` is the
    report text exactly as the command line prints it. `star_list` holds the detected stars
    (x, y, blob) and `matched_stars` the catalogue stars of the final fit with their image
    stars (ra, dec, x, y predicted, image_x, image_y, distance in pixels, mag, residual_arcsec:
    the plate model's miss), one per star pair of the fit (`matched` of them)."""

    def __init__(self, raw, source):
        self.source = source
        self.code = raw["code"]
        self.fields = dict(raw["fields"])
        self.report = raw["report"]
        self.warning = raw["warning"]
        self.log = list(raw["log"])
        # The detected stars (full-resolution pixels); `stars` is the report's count of them.
        self.star_list = np.rec.fromarrays([raw["x"], raw["y"], raw["blob"]], names=("x", "y", "blob"))
        matched = raw["matched_stars"]
        names = ("ra", "dec", "x", "y", "image_x", "image_y", "distance", "mag", "residual_arcsec")
        self.matched_stars = (np.rec.fromrecords(matched, names=names) if matched
                              else np.rec.fromarrays([np.zeros(0)] * len(names), names=names))
        self.wcs_cards = list(raw["wcs_cards"])
        self.max_fit_error = raw["max_fit_error"]
        self.max_inverse_error = raw["max_inverse_error"]

    @property
    def ok(self):
        return bool(self.fields["ok"])

    @property
    def meaning(self):
        return EXIT_MEANINGS.get(self.code, "unknown")

    def __getattr__(self, name):
        fields = self.__dict__.get("fields")
        if fields is not None and name in fields:
            return fields[name]
        raise AttributeError(name)

    def __getstate__(self):
        return self.__dict__

    def __setstate__(self, state):
        self.__dict__.update(state)

    def wcs_header(self):
        """The TAN-SIP cards of a solved frame (those the command line writes to its .wcs file
        with -sip): an astropy.io.fits.Header when astropy is installed, else a dict of
        keyword to value. Raises ValueError for an unsolved frame."""
        if not self.ok:
            raise ValueError("no solution: no WCS")
        try:
            from astropy.io import fits
        except ImportError:
            return _cards_to_dict(self.wcs_cards)
        return fits.Header.fromstring("".join(self.wcs_cards) + "END".ljust(80))

    def to_wcs(self):
        """The solution as an astropy.wcs.WCS (needs astropy)."""
        from astropy.wcs import WCS
        header = self.wcs_header()
        header["NAXIS"] = 2
        header["NAXIS1"] = self.nx
        header["NAXIS2"] = self.ny
        return WCS(header)

    def to_dict(self):
        """A flat summary (JSON-able): source, code, meaning, the report fields."""
        out = {"source": self.source, "code": self.code, "meaning": self.meaning}
        out.update(self.fields)
        if self.warning:
            out["warning"] = self.warning
        return out

    def __repr__(self):
        if self.ok:
            return "<vesquin.Result %s: ra=%.6f dec=%.6f scale=%.4f rot=%.3f matched=%d>" % (
                self.source, self.ra, self.dec, self.scale, self.rot, self.matched)
        return "<vesquin.Result %s: %s>" % (self.source, self.meaning)


def _card_value(text):
    text = text.strip()
    if text.startswith("'"):
        end = text.find("'", 1)
        while end != -1 and text[end + 1:end + 2] == "'":
            end = text.find("'", end + 2)
        return text[1:end].replace("''", "'").rstrip()
    text = text.split("/", 1)[0].strip()
    if text in ("T", "F"):
        return text == "T"
    for kind in (int, float):
        try:
            return kind(text.replace("D", "E") if kind is float else text)
        except ValueError:
            pass
    return text


def _cards_to_dict(cards):
    out = {}
    for card in cards:
        if card[8:10] == "= ":
            out[card[:8].strip()] = _card_value(card[10:])
    return out


def _number(value, name):
    if value is None:
        return math.nan
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError("%s must be a number or None" % name) from None


def _pixels(image):
    array = np.asarray(image)
    if array.ndim != 2:
        raise ValueError("image must be a 2-D array (got %d dimensions)" % array.ndim)
    if array.dtype.name not in SUPPORTED_DTYPES and array.dtype.newbyteorder("=").name not in SUPPORTED_DTYPES:
        raise TypeError("image dtype %s is not one of %s" % (array.dtype, ", ".join(SUPPORTED_DTYPES)))
    # FITS data read by astropy is big-endian: the native module wants native order.
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


_threads = [None]  # the process's thread count as last set


def _set_threads(n):
    # Process-wide: written only when it changes, never while other solves might read it
    # unless the caller mixes thread counts across concurrent solves.
    if _threads[0] != n:
        _vesquin.set_thread_count(n)
        _threads[0] = n


def solve(image, catalogue, scale=None, ra=None, dec=None, radius=None, bin=1, epoch=None, threads=0):
    """Solves one frame.

    image     an image file path (any kind the command line reads: FITS, also gzip- or
              tile-compressed or with its image in an extension, TIFF, PNG, JPEG), or a 2-D numpy array (uint8, uint16, int16, int32, float32
              or float64; row 0 is the first row of the FITS file, i.e. array[y, x])
    catalogue a Catalogue (opened once, reused) or a catalogue folder path
    scale     arcseconds per pixel hint (None: blind)
    ra, dec   degrees, the centre of the search area; used with radius (degrees) below 180
    bin       binning factor of the first detection attempt (a frame not solved binned is
              retried at full resolution, as the command line's -z does)
    epoch     observation epoch as a decimal year (None: 2026.0)
    threads   worker threads of the process (0: one per processor); a process-wide
              setting, so concurrent solves should pass the same value

    Returns a Result; result.ok is False when no solution was found (exit code 1). Raises
    ImageError, CatalogueError or TooFewStarsError (all VesquinError, carrying the command
    line's exit code and its meaning) when the frame cannot be solved at all. The GIL is
    released while the frame is read and solved.
    """
    if not isinstance(catalogue, Catalogue):
        catalogue = Catalogue(catalogue)
    scale_v = _number(scale, "scale")
    ra_v, dec_v, radius_v = _number(ra, "ra"), _number(dec, "dec"), _number(radius, "radius")
    if (ra is None) != (dec is None):
        raise ValueError("ra and dec go together")
    if ra is not None and radius is None:
        raise ValueError("a position needs a radius (degrees)")
    epoch_v = 2026.0 if epoch is None else _number(epoch, "epoch")
    if not math.isfinite(epoch_v):
        raise ValueError("epoch must be finite")
    bin_v = int(bin)
    _set_threads(int(threads))
    if isinstance(image, (str, bytes, os.PathLike)):
        path = os.fsdecode(image)
        raw = _vesquin.solve_path(path, catalogue._opened, scale_v, ra_v, dec_v, radius_v, bin_v, epoch_v,
                                  "vesquin.solve " + path)
        source = path
    else:
        raw = _vesquin.solve_array(_pixels(image), catalogue._opened, scale_v, ra_v, dec_v, radius_v, bin_v,
                                   epoch_v, "vesquin.solve array")
        source = "<array>"
    if raw["code"] > 1:
        raise _error_for(raw["code"], raw["message"])
    return Result(raw, source)
