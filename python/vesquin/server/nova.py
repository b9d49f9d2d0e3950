"""The nova web API's terms: the hints of an upload's request-json turned into the solver's
hints, and a solution turned into nova's calibration record.

Scales: scale_units degwidth (default), arcminwidth, arcsecperpix or focalmm (35 mm
equivalent: a 36 mm wide frame); scale_type ul (scale_lower, scale_upper) or ev
(scale_est +- scale_err percent). The solver takes one scale, so a range no wider than
MAX_SCALE_RATIO becomes its geometric middle and a wider one (nova's defaults 0.1 to 180
degrees among them) a blind search. center_ra, center_dec (degrees) and radius (degrees,
DEFAULT_RADIUS_DEG when absent) become the search area; downsample_factor the binning of the
first detection; parity (0 pos, 1 neg, 2 both) is accepted, and both parities are searched.

Calibration (from the solution's CD matrix, pixel frame of the file: row 0 the first stored
row, FITS y up):
    pixscale    = sqrt(|det CD|) * 3600                      arcsec per pixel
    parity      = the sign of det CD: -1.0 for the unmirrored sky in FITS row order (north up
                  gives east left), 1.0 for a mirrored one (so also 1.0 for an unmirrored
                  picture stored top row first, as PNG and JPEG are)
    orientation = atan2(CD1_2, CD2_2) in degrees: the position angle of the image's +y
                  ("up") east of north, in (-180, 180] (astrometry.net's "up is N degrees E
                  of N"); for PNG, JPEG and TIFF pictures, shown with row 0 at the top, nova
                  gives 180 minus that angle (folded into (-180, 180])
    ra, dec     = the sky position of the image centre, degrees
    radius      = the angle from the centre to a corner, degrees
    width_arcsec, height_arcsec = pixscale times the image width, height
"""

import math

SCALE_UNITS = ("degwidth", "arcminwidth", "arcsecperpix", "focalmm")
MAX_SCALE_RATIO = 1.5
DEFAULT_RADIUS_DEG = 10.0
MAX_DOWNSAMPLE = 16
FOCAL_FRAME_WIDTH_MM = 36.0


class HintError(ValueError):
    """A hint of the request that cannot be used; the message names it."""


def _number(settings, key, low=-math.inf, high=math.inf):
    value = settings.get(key)
    if value is None or value == "":
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise HintError("%s must be a number (got %r)" % (key, value)) from None
    if not math.isfinite(number) or not low <= number <= high:
        raise HintError("%s must lie between %g and %g (got %r)" % (key, low, high, value))
    return number


def scale_bounds(settings):
    """(lower, upper, units) of the request's scale, or None when it gives none."""
    units = settings.get("scale_units") or "degwidth"
    if units not in SCALE_UNITS:
        raise HintError("scale_units must be one of %s" % ", ".join(SCALE_UNITS))
    kind = settings.get("scale_type") or ("ev" if settings.get("scale_est") is not None else "ul")
    if kind == "ev":
        est = _number(settings, "scale_est", 0.0)
        err = _number(settings, "scale_err", 0.0, 100.0)
        if not est:
            return None
        err = 20.0 if err is None else err
        return est * (1 - err / 100), est * (1 + err / 100), units
    if kind != "ul":
        raise HintError("scale_type must be ul or ev")
    lower = _number(settings, "scale_lower", 0.0)
    upper = _number(settings, "scale_upper", 0.0)
    if lower is None and upper is None:
        return None
    lower = upper if lower is None else lower
    upper = lower if upper is None else upper
    if lower <= 0 or upper < lower:
        raise HintError("scale_lower must be above 0 and not above scale_upper")
    return lower, upper, units


def arcsec_per_pixel(value, units, width_px):
    """One scale value in the given units as arcseconds per pixel of an image width_px wide."""
    if units == "arcsecperpix":
        return value
    if units == "focalmm":
        width_deg = math.degrees(2 * math.atan(FOCAL_FRAME_WIDTH_MM / (2 * value)))
    else:
        width_deg = value / 60.0 if units == "arcminwidth" else value
    return width_deg * 3600.0 / width_px


def scale_hint(settings, width_px):
    """The single scale (arcsec per pixel) the solver is given, or None for a blind search."""
    bounds = scale_bounds(settings)
    if bounds is None or width_px <= 0:
        return None
    lower, upper, units = bounds
    a, b = arcsec_per_pixel(lower, units, width_px), arcsec_per_pixel(upper, units, width_px)
    low, high = min(a, b), max(a, b)
    if low <= 0 or high / low > MAX_SCALE_RATIO:
        return None
    return math.sqrt(low * high)


def area_hint(settings):
    """(ra, dec, radius) degrees of the search area, or None."""
    ra = _number(settings, "center_ra", -360.0, 360.0)
    dec = _number(settings, "center_dec", -90.0, 90.0)
    radius = _number(settings, "radius", 0.0, 180.0)
    if ra is None and dec is None:
        return None
    if ra is None or dec is None:
        raise HintError("center_ra and center_dec go together")
    return ra % 360.0, dec, DEFAULT_RADIUS_DEG if not radius else radius


def downsample(settings):
    value = _number(settings, "downsample_factor", 0, MAX_DOWNSAMPLE)
    return 1 if not value else max(1, int(value))


def check_parity(settings):
    value = settings.get("parity")
    if value is not None and str(value) not in ("0", "1", "2"):
        raise HintError("parity must be 0 (pos), 1 (neg) or 2 (both)")


def _fold(angle):
    angle = math.fmod(angle, 360.0)
    if angle > 180.0:
        angle -= 360.0
    elif angle <= -180.0:
        angle += 360.0
    return angle


def calibration(cd, centre, corner_deg, width_px, height_px, rows_top_down):
    """nova's calibration record from a CD matrix ((CD1_1, CD1_2), (CD2_1, CD2_2)) in degrees
    per pixel, the centre (ra, dec) and the centre-to-corner angle in degrees."""
    (cd11, cd12), (cd21, cd22) = cd
    det = cd11 * cd22 - cd12 * cd21
    pixscale = math.sqrt(abs(det)) * 3600.0
    orientation = math.degrees(math.atan2(cd12, cd22))
    if rows_top_down:
        orientation = 180.0 - orientation
    return {
        "ra": centre[0] % 360.0,
        "dec": centre[1],
        "radius": corner_deg,
        "pixscale": pixscale,
        "orientation": _fold(orientation),
        "parity": -1.0 if det < 0 else 1.0,
        "width_arcsec": pixscale * width_px,
        "height_arcsec": pixscale * height_px,
    }
