"""Vesquin plate solver for Python.

    import vesquin
    cat = vesquin.Catalogue("/path/to/catalogue")
    result = vesquin.solve("frame.fits", cat, scale=1.2)
    if result.ok:
        print(result.center, result.scale)       # SkyCoord; arcsec per pixel
        result.wcs.pixel_to_world(100, 200)      # astropy.wcs.WCS
        result.matches                           # the fit's star pairs (astropy Table)

    result = vesquin.solve_centroids(x, y, 1024, 768, flux=flux, catalogue=cat)

The solve is the command line's own pipeline (the native module runs the same reading,
detection, search, refit and TAN-SIP export). See vesquin.distributed for many frames
(solve_many) and `python3 -m vesquin.batch` for a folder.
"""

from __future__ import annotations

import math
import os
import re
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _vesquin

if TYPE_CHECKING:
    from astropy.coordinates import SkyCoord
    from astropy.io.fits import Header
    from astropy.table import Table
    from astropy.wcs import WCS

__version__: str = _vesquin.__version__  # the CMake project version, as `vesquin --version` prints it

__all__ = [
    "Catalogue", "solve", "solve_centroids", "Result", "VesquinError", "ImageError", "CatalogueError",
    "TooFewStarsError", "SolveTimeoutError", "EXIT_MEANINGS", "REPORT_KEYS", "MAX_PIXELS", "PARITIES", "image_files", "__version__",
]

PathLike = Union[str, bytes, "os.PathLike[str]"]

# The command line's exit codes and what they mean.
EXIT_MEANINGS: Dict[int, str] = {
    0: "solved",
    1: "no solution",
    2: "too few stars",
    3: "timed out",
    16: "image unreadable",
    32: "catalogue file missing",
    33: "catalogue unreadable or failure during detection and search",
    34: "a result file was not written",
}

# Every key of the report in report order: name -> (meaning, unit); the same table makes the
# command line's report, its JSON and the fields of a Result.
REPORT_KEYS: Dict[str, Tuple[str, str]] = {name: (meaning, unit) for name, meaning, unit in _vesquin.report_keys()}

SUPPORTED_DTYPES = ("uint8", "uint16", "int16", "int32", "float32", "float64")

# The largest array vesquin.solve takes unless told otherwise (max_pixels=): 2**28 pixels
# (16384 x 16384), above every astronomical sensor made (151 Mpx), while a float64 array of
# that size already needs 2 GiB plus the same again for the solver's copy.
MAX_PIXELS: int = 1 << 28

# The parity hint's values, as the result's parity: 'normal' (-1) the sky as it looks from
# the ground in FITS row order (east left of north with north up), 'mirrored' (+1) flipped,
# as after one mirror or a camera that stores its top row first.
PARITIES = ("normal", "mirrored")


class VesquinError(Exception):
    """A frame or catalogue that cannot be solved; `code` is the command line's exit code."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.message = message
        self.code = code
        self.meaning = EXIT_MEANINGS.get(code, "unknown")

    def __str__(self) -> str:
        return "%s (exit code %d: %s)" % (self.message, self.code, self.meaning)

    def __reduce__(self):
        return (self.__class__, (self.message, self.code))


class ImageError(VesquinError):
    """Exit code 16: the image cannot be read."""


class CatalogueError(VesquinError):
    """Exit codes 32 and 33: a catalogue file is missing or cannot be read."""


class TooFewStarsError(VesquinError):
    """Exit code 2: fewer stars than a solve needs (10)."""


class SolveTimeoutError(VesquinError, TimeoutError):
    """Exit code 3: the search ran out of the `timeout` it was given."""


def _error_for(code: int, message: str) -> VesquinError:
    cls = {16: ImageError, 32: CatalogueError, 33: CatalogueError, 2: TooFewStarsError,
           3: SolveTimeoutError}.get(code, VesquinError)
    return cls(message, code)


class Catalogue:
    """A catalogue folder (stars.bin and the quad index), opened once and shared by every
    solve in the process. Its files are mapped read-only, so processes on one machine share
    the pages. Pickles as its path: a process that unpickles it opens the folder itself.

    Raises CatalogueError (exit code 32 or 33) when the folder has no usable catalogue."""

    def __init__(self, path: PathLike) -> None:
        self.path: str = os.fsdecode(os.fspath(path))
        opened, code, message = _vesquin.open_catalogue(self.path)
        if opened is None:
            raise _error_for(code, message)
        self._opened = opened

    @property
    def has_quad_file(self) -> bool:
        """True when the folder has a quad index, which a search without a position needs."""
        return bool(self._opened.has_quad_file)

    def __reduce__(self):
        return (Catalogue, (self.path,))

    def __repr__(self) -> str:
        return "vesquin.Catalogue(%r)" % self.path


def _key_lines() -> str:
    width = max(len(name) for name in REPORT_KEYS)
    return "\n".join("    %-*s %s%s" % (width, name, meaning, " [%s]" % unit if unit else "")
                     for name, (meaning, unit) in REPORT_KEYS.items())


class Result:
    """The outcome of one solve.

    ok            True when solved (the report's `ok` is 1)
    ra, dec       sky position of the image centre, degrees (ICRS at the catalogue epoch)
    center        the same as an astropy SkyCoord (None when not solved)
    wcs           the solution as an astropy.wcs.WCS, TAN with SIP distortion (None when not
                  solved); its cards are those of the command line's `-sip` .wcs file
    matches       the catalogue stars of the final fit with their image stars, an astropy
                  Table: x, y (image star, 0-based pixels), ra, dec (degrees), mag,
                  residual (arcsec: the plate model's miss); `matched` rows
    report        the key=value report exactly as the command line prints it
    code, meaning the command line's exit code (0 solved, 1 no solution) and its meaning
    star_list     the stars searched (x, y in 0-based pixels, blob flag)
    matched_stars the fit's star pairs with the predicted positions too (a numpy record
                  array: ra, dec, x, y predicted, image_x, image_y, distance [px], mag,
                  residual_arcsec)
    log           the run's messages, one per line
    fields        every report key with its value

    Every key of the report is an attribute, at full precision (the solution's keys only
    when solved):
"""

    def __init__(self, raw: Dict[str, Any], source: str) -> None:
        self.source = source
        self.code: int = raw["code"]
        self.fields: Dict[str, Any] = dict(raw["fields"])
        self.report: str = raw["report"]
        self.warning: str = raw["warning"]
        self.log: List[str] = list(raw["log"])
        # The stars searched (full-resolution pixels); `stars` is the report's count of them.
        self.star_list = np.rec.fromarrays([raw["x"], raw["y"], raw["blob"]], names=("x", "y", "blob"))
        matched = raw["matched_stars"]
        names = ("ra", "dec", "x", "y", "image_x", "image_y", "distance", "mag", "residual_arcsec")
        self.matched_stars = (np.rec.fromrecords(matched, names=names) if matched
                              else np.rec.fromarrays([np.zeros(0)] * len(names), names=names))
        self.wcs_cards: List[str] = list(raw["wcs_cards"])
        self.max_fit_error: float = raw["max_fit_error"]
        self.max_inverse_error: float = raw["max_inverse_error"]
        self.unwritten: List[str] = list(raw.get("unwritten", ()))  # output files that could not be written

    @property
    def ok(self) -> bool:
        return bool(self.fields["ok"])

    @property
    def meaning(self) -> str:
        return EXIT_MEANINGS.get(self.code, "unknown")

    def __getattr__(self, name: str) -> Any:
        fields = self.__dict__.get("fields")
        if fields is not None and name in fields:
            return fields[name]
        raise AttributeError("%s (not a report key of this result; solution keys need a solved frame)" % name)

    def __dir__(self) -> List[str]:
        return sorted(set(super().__dir__()) | set(self.__dict__.get("fields", ())))

    def __getstate__(self):
        return self.__dict__

    def __setstate__(self, state):
        self.__dict__.update(state)

    @property
    def wcs(self) -> Optional["WCS"]:
        """The solution as an astropy.wcs.WCS with SIP terms, or None when not solved."""
        return self.to_wcs() if self.ok else None

    @property
    def center(self) -> Optional["SkyCoord"]:
        """The image centre (pixel (W/2, H/2)) as an ICRS SkyCoord, or None when not solved."""
        if not self.ok:
            return None
        from astropy.coordinates import SkyCoord
        return SkyCoord(self.ra, self.dec, unit="deg", frame="icrs")

    @property
    def matches(self) -> "Table":
        """The fit's star pairs as an astropy Table (x, y [pix], ra, dec [deg], mag,
        residual [arcsec]); empty when not solved."""
        from astropy.table import Table
        m = self.matched_stars
        return Table([np.asarray(m.image_x, float), np.asarray(m.image_y, float), np.asarray(m.ra, float),
                      np.asarray(m.dec, float), np.asarray(m.mag, float), np.asarray(m.residual_arcsec, float)],
                     names=("x", "y", "ra", "dec", "mag", "residual"),
                     units=("pix", "pix", "deg", "deg", "mag", "arcsec"))

    def wcs_header(self) -> Union["Header", Dict[str, Any]]:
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

    def to_wcs(self) -> "WCS":
        """The solution as an astropy.wcs.WCS (needs astropy). Raises ValueError for an
        unsolved frame."""
        from astropy.wcs import WCS
        header = self.wcs_header()
        header["NAXIS"] = 2
        header["NAXIS1"] = self.nx
        header["NAXIS2"] = self.ny
        return WCS(header)

    def to_dict(self) -> Dict[str, Any]:
        """A flat summary (JSON-able): source, code, meaning, the report fields."""
        out: Dict[str, Any] = {"source": self.source, "code": self.code, "meaning": self.meaning}
        out.update(self.fields)
        if self.warning:
            out["warning"] = self.warning
        return out

    def __repr__(self) -> str:
        if self.ok:
            return "<vesquin.Result %s: ra=%.6f dec=%.6f scale=%.4f rot=%.3f matched=%d>" % (
                self.source, self.ra, self.dec, self.scale, self.rot, self.matched)
        return "<vesquin.Result %s: %s>" % (self.source, self.meaning)


Result.__doc__ = (Result.__doc__ or "") + _key_lines() + "\n"


def _card_value(text: str) -> Any:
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


def _cards_to_dict(cards: Sequence[str]) -> Dict[str, Any]:
    out = {}
    for card in cards:
        if card[8:10] == "= ":
            out[card[:8].strip()] = _card_value(card[10:])
    return out


def _number(value: Any, name: str, unit: Optional[str] = None) -> float:
    """A hint as a float; an astropy Quantity is converted to `unit` first."""
    if value is None:
        return math.nan
    if unit is not None and hasattr(value, "to_value"):
        value = value.to_value(unit)
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise TypeError("%s must be a number or None" % name) from None
    if not math.isfinite(number):
        raise ValueError("%s must be finite" % name)
    return number


def _angle(value: Any, name: str, hours: bool) -> float:
    """An angle in degrees: a number (degrees), an astropy angle, or a sexagesimal text
    (right ascension in hours, "05:35:17.3"; declination in degrees, "-05:23:28")."""
    if isinstance(value, str):
        from astropy.coordinates import Angle
        try:
            return float(value) if _is_decimal(value) else Angle(value, unit="hourangle" if hours else "deg").degree
        except ValueError:
            raise ValueError("%s: cannot read %r as an angle" % (name, value)) from None
    return _number(value, name, "deg")


def _is_decimal(text: str) -> bool:
    try:
        float(text)
        return True
    except ValueError:
        return False


def _hints(scale, ra, dec, radius, bin, epoch, scale_low, scale_high, parity, timeout, header_hints,
           fallback) -> Dict[str, Any]:
    """The checked hints as the native module takes them (a hint not given is left out)."""
    hints: Dict[str, Any] = {}
    if scale is not None and (scale_low is not None or scale_high is not None):
        raise ValueError("give scale or scale_low/scale_high, not both")
    for name, value in (("scale", scale), ("scale_low", scale_low), ("scale_high", scale_high)):
        if value is not None:
            hints[name] = _number(value, name, "arcsec")
            if hints[name] <= 0:
                raise ValueError("%s must be above 0 (arcsec per pixel)" % name)
    if "scale_low" in hints and "scale_high" in hints and hints["scale_low"] > hints["scale_high"]:
        raise ValueError("scale_low must not be above scale_high")
    if (ra is None) != (dec is None):
        raise ValueError("ra and dec go together")
    if ra is not None:
        hints["ra"], hints["dec"] = _angle(ra, "ra", True), _angle(dec, "dec", False)
        if not 0 <= hints["ra"] < 360:
            raise ValueError("ra must be within 0 .. 360 degrees")
        if abs(hints["dec"]) > 90:
            raise ValueError("dec must be within -90 .. 90 degrees")
    if radius is not None:
        hints["radius"] = _number(radius, "radius", "deg")
        if not 0 < hints["radius"] <= 180:
            raise ValueError("radius must be above 0 and at most 180 degrees")
    if parity is not None:
        if parity not in PARITIES:
            raise ValueError("parity must be one of %s or None" % ", ".join(repr(p) for p in PARITIES))
        hints["parity"] = parity
    if timeout is not None:
        hints["timeout"] = _number(timeout, "timeout", "s")
        if hints["timeout"] <= 0:
            raise ValueError("timeout must be above 0 seconds")
    if epoch is not None:
        hints["epoch"] = _number(epoch, "epoch")
    hints["bin"] = int(bin)
    hints["header_hints"] = bool(header_hints)
    hints["fallback"] = bool(fallback)
    return hints


def _pixels(image: Any, max_pixels: int) -> np.ndarray:
    array = np.asarray(image)
    if array.ndim != 2:
        raise ValueError("image must be a 2-D array (got %d dimensions)" % array.ndim)
    if array.size > max_pixels:
        raise ValueError("image of %d x %d = %d pixels is above max_pixels=%d; pass a larger max_pixels to solve it"
                         % (array.shape[1], array.shape[0], array.size, max_pixels))
    if array.dtype.name not in SUPPORTED_DTYPES and array.dtype.newbyteorder("=").name not in SUPPORTED_DTYPES:
        raise TypeError("image dtype %s is not one of %s" % (array.dtype, ", ".join(SUPPORTED_DTYPES)))
    # FITS data read by astropy is big-endian: the native module wants native order.
    return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))


_threads: List[Optional[int]] = [None]  # the process's thread count as last set


def _set_threads(n: int) -> None:
    # Process-wide: written only when it changes, never while other solves might read it
    # unless the caller mixes thread counts across concurrent solves.
    if _threads[0] != n:
        _vesquin.set_thread_count(n)
        _threads[0] = n


def _opened(catalogue: Union[Catalogue, PathLike]) -> Catalogue:
    return catalogue if isinstance(catalogue, Catalogue) else Catalogue(catalogue)


def _finish(raw: Dict[str, Any], source: str) -> Result:
    if raw["code"] > 1:
        raise _error_for(raw["code"], raw["message"])
    return Result(raw, source)


_HINT_DOC = """
    catalogue     a Catalogue (opened once, reused) or a catalogue folder's path
    scale         image scale hint, arcseconds per pixel (None: blind)
    scale_low, scale_high
                  a range for the image scale instead, arcseconds per pixel
    ra, dec       the centre of the search area: degrees, astropy angles, or sexagesimal
                  texts (ra in hours "05:35:17", dec in degrees "-05:23:28")
    radius        search radius around (ra, dec) or a position from the header, degrees
                  (None: 10)
    parity        'normal' or 'mirrored' (None: either)
    epoch         observation epoch for the catalogue's proper motions, decimal year
                  (None: DATE-OBS of the header, else 2026.0)
    timeout       seconds after which the solve gives up, raising SolveTimeoutError (exit
                  code 3; None: no limit)
    header_hints  take the hints not given from the image header (RA/DEC or OBJCTRA/OBJCTDEC,
                  the scale from a WCS, SCALE/PIXSCALE or the pixel size and focal length,
                  DATE-OBS), as the command line does unless --no-header-hints
    fallback      search the whole sky when the search with a position or scale fails
    threads       worker threads of the process (0: one per processor); a process-wide
                  setting, so concurrent solves should pass the same value

    Returns a Result; result.ok is False when no solution was found (exit code 1). Raises
    ImageError, CatalogueError, TooFewStarsError or SolveTimeoutError (all VesquinError,
    carrying the command line's exit code and its meaning) when the frame cannot be solved
    at all, and
    ValueError or TypeError for an unusable argument. The GIL is released while the frame
    is solved.
"""


def solve(image: Union[PathLike, np.ndarray], catalogue: Union[Catalogue, PathLike], scale: Optional[float] = None,
          ra: Optional[float] = None, dec: Optional[float] = None, radius: Optional[float] = None, bin: int = 1,
          epoch: Optional[float] = None, threads: int = 0, *, scale_low: Optional[float] = None,
          scale_high: Optional[float] = None, parity: Optional[str] = None, timeout: Optional[float] = None,
          header_hints: bool = True, fallback: bool = True, max_pixels: int = MAX_PIXELS,
          wcs_path: Optional[PathLike] = None, new_fits_path: Optional[PathLike] = None) -> Result:
    """Solves one frame."""
    hints = _hints(scale, ra, dec, radius, bin, epoch, scale_low, scale_high, parity, timeout, header_hints,
                   fallback)
    catalogue = _opened(catalogue)
    _set_threads(int(threads))
    if isinstance(image, (str, bytes, os.PathLike)):
        path = os.fsdecode(os.fspath(image))
        outputs = ["" if p is None else os.fsdecode(os.fspath(p)) for p in (wcs_path, new_fits_path)]
        raw = _vesquin.solve_path(path, catalogue._opened, hints, "vesquin.solve " + path, *outputs)
        return _finish(raw, path)
    if wcs_path is not None or new_fits_path is not None:
        raise ValueError("wcs_path and new_fits_path need an image file")
    raw = _vesquin.solve_array(_pixels(image, int(max_pixels)), catalogue._opened, hints, "vesquin.solve array")
    return _finish(raw, "<array>")


solve.__doc__ = """Solves one frame.

    image         an image file's path (any kind the command line reads: FITS, also gzip-
                  or tile-compressed or with its image in an extension, TIFF, PNG, JPEG),
                  or a 2-D numpy array (uint8, uint16, int16, int32, float32 or float64;
                  array[y, x], row 0 the first row of the FITS file) of at most max_pixels
                  pixels (default MAX_PIXELS = 2**28; ValueError above it)
    bin           binning factor of the first detection attempt (a frame not solved binned
                  is retried at full resolution, as the command line's -z does)
    wcs_path      for an image file: also write the solution's header-only .wcs file there
    new_fits_path for an image file: also write a solved copy of the image there (FITS)
                  (files that cannot be written are listed in result.unwritten)""" + _HINT_DOC


def solve_centroids(x: Any, y: Any, width: int, height: int, flux: Any = None, *,
                    catalogue: Union[Catalogue, PathLike], scale: Optional[float] = None,
                    ra: Optional[float] = None, dec: Optional[float] = None, radius: Optional[float] = None,
                    epoch: Optional[float] = None, threads: int = 0, scale_low: Optional[float] = None,
                    scale_high: Optional[float] = None, parity: Optional[str] = None,
                    timeout: Optional[float] = None, fallback: bool = True) -> Result:
    """Solves a list of star positions."""
    xs = np.asarray(x, dtype=np.float64)
    ys = np.asarray(y, dtype=np.float64)
    if xs.ndim != 1 or ys.ndim != 1 or xs.shape != ys.shape:
        raise ValueError("x and y must be 1-D and of one length (got shapes %s and %s)" % (xs.shape, ys.shape))
    if not (np.all(np.isfinite(xs)) and np.all(np.isfinite(ys))):
        raise ValueError("x and y must be finite")
    if int(width) < 1 or int(height) < 1 or int(width) >= 1 << 31 or int(height) >= 1 << 31:
        raise ValueError("width and height must be 1 .. 2**31-1 pixels")
    if flux is not None:
        fluxes = np.asarray(flux, dtype=np.float64)
        if fluxes.shape != xs.shape:
            raise ValueError("flux must have the length of x and y")
        if not np.all(np.isfinite(fluxes)):
            raise ValueError("flux must be finite")
        # The search takes the stars in list order: brightest first; ties keep their order.
        order = np.argsort(-fluxes, kind="stable")
        xs, ys = xs[order], ys[order]
    hints = _hints(scale, ra, dec, radius, 1, epoch, scale_low, scale_high, parity, timeout, False, fallback)
    catalogue = _opened(catalogue)
    _set_threads(int(threads))
    raw = _vesquin.solve_stars(np.ascontiguousarray(xs), np.ascontiguousarray(ys), int(width), int(height),
                               catalogue._opened, hints, "vesquin.solve_centroids")
    return _finish(raw, "<centroids>")


solve_centroids.__doc__ = """Solves a list of star positions (the star-tracker and pipeline use;
    no image needed), as the command line's --stars FILE --size W H does.

    x, y          star centres, 0-based pixels (integer values at pixel centres), 1-D
                  arrays of one length; at least 10 stars
    width, height the image size, pixels
    flux          optional brightness per star (any linear unit): the stars are searched
                  brightest first. Without it the list order is taken as brightest first.""" + re.sub(
    r"    header_hints .*?\n(?=    fallback)", "", _HINT_DOC, flags=re.S)


def image_files(folder: PathLike) -> List[str]:
    """The image files of a folder that the command line's folder batch solves (.fits, .fit,
    .fts, the same with .gz, .fz, .tif/.tiff, .png, .jpg/.jpeg, in any case), sorted."""
    return list(_vesquin.list_image_files(os.fsdecode(os.fspath(folder))))
