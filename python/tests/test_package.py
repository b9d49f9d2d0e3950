"""The package as a Python user meets it: its version, its documentation and type hints,
the astropy forms of a result, the array size cap and the hints' checks."""

import os
import subprocess
import typing

import numpy as np
import pytest

astropy = pytest.importorskip("astropy")
import astropy.units as u  # noqa: E402
from astropy.coordinates import SkyCoord  # noqa: E402
from astropy.table import Table  # noqa: E402
from astropy.wcs import WCS  # noqa: E402

import vesquin  # noqa: E402
import vesquin.distributed  # noqa: E402
from conftest import SCALE  # noqa: E402


@pytest.fixture(scope="module")
def catalogue(catalogue_dir):
    return vesquin.Catalogue(catalogue_dir)


def test_version_is_the_command_line_version(exe):
    out = subprocess.run([exe, "--version"], capture_output=True, text=True, check=True).stdout
    assert out == "vesquin %s\n" % vesquin.__version__


def test_documentation_and_type_hints():
    folder = os.path.dirname(vesquin.__file__)
    assert os.path.exists(os.path.join(folder, "py.typed"))
    assert os.path.exists(os.path.join(folder, "_vesquin.pyi"))
    for function in (vesquin.solve, vesquin.solve_centroids, vesquin.distributed.solve_many):
        hints = typing.get_type_hints(function)
        assert "return" in hints and "catalogue" in function.__doc__, function.__name__
    # Units where a value has one; every report key in the result's help, from the one table.
    for text in ("arcseconds per pixel", "degrees", "seconds", "max_pixels"):
        assert text in vesquin.solve.__doc__
    assert "0-based pixels" in vesquin.solve_centroids.__doc__
    for key, (meaning, unit) in vesquin.REPORT_KEYS.items():
        assert meaning in vesquin.Result.__doc__ and ("[%s]" % unit if unit else key) in vesquin.Result.__doc__


def test_result_in_astropy_terms(catalogue, frame):
    result = vesquin.solve(frame, catalogue)
    assert result.ok
    assert isinstance(result.wcs, WCS) and result.wcs.sip is not None
    assert isinstance(result.center, SkyCoord)
    assert result.center.separation(SkyCoord(84.2, 10.3, unit="deg")).arcsec < 2 * SCALE
    # The centre of the WCS is the report's ra, dec.
    centre = result.wcs.pixel_to_world(result.nx / 2, result.ny / 2)
    assert centre.separation(result.center).arcsec < 1e-6
    m = result.matches
    assert isinstance(m, Table) and m.colnames == ["x", "y", "ra", "dec", "mag", "residual"]
    assert [str(m[c].unit) for c in m.colnames] == ["pix", "pix", "deg", "deg", "mag", "arcsec"]
    assert len(m) == result.matched >= 20
    assert np.sqrt(np.mean(np.asarray(m["residual"]) ** 2)) == pytest.approx(result.rms, rel=1e-9)
    x, y = result.wcs.world_to_pixel(SkyCoord(m["ra"], m["dec"], unit="deg"))
    assert np.max(np.hypot(x - m["x"], y - m["y"])) < 2.0
    assert "rms" in dir(result) and "cx" in dir(result)


def test_unsolved_result_has_no_wcs(catalogue, frame):
    far = vesquin.solve(frame, catalogue, ra=200.0, dec=-40.0, radius=2.0, fallback=False)
    assert not far.ok and far.wcs is None and far.center is None and len(far.matches) == 0


def test_array_size_cap(catalogue, frame):
    from astropy.io import fits
    huge = np.broadcast_to(np.uint16(0), (20000, 20000))  # no memory behind it
    with pytest.raises(ValueError, match="max_pixels"):
        vesquin.solve(huge, catalogue)
    data = fits.getdata(frame)
    with pytest.raises(ValueError, match="max_pixels=1000"):
        vesquin.solve(data, catalogue, max_pixels=1000)
    assert vesquin.solve(data, catalogue, max_pixels=data.size).ok
    assert vesquin.MAX_PIXELS == 1 << 28


def test_angles_as_astropy_quantities(catalogue, frame):
    plain = vesquin.solve(frame, catalogue, scale=SCALE, ra=84.0, dec=10.25, radius=2.0)
    quantities = vesquin.solve(frame, catalogue, scale=SCALE * u.arcsec, ra=84.0 * u.deg, dec=615 * u.arcmin,
                               radius=2 * u.deg)
    assert plain.ok and quantities.ok and (plain.ra, plain.dec) == (quantities.ra, quantities.dec)


HINT_ERRORS = [
    ("scale with a range", {"scale": 1.0, "scale_low": 0.5}, ValueError),
    ("range upside down", {"scale_low": 2.0, "scale_high": 1.0}, ValueError),
    ("negative scale", {"scale": -1.0}, ValueError),
    ("nan scale", {"scale": float("nan")}, ValueError),
    ("unknown parity", {"parity": "upside-down"}, ValueError),
    ("zero timeout", {"timeout": 0}, ValueError),
    ("dec beyond the pole", {"ra": 10.0, "dec": 95.0, "radius": 1.0}, ValueError),
    ("zero radius", {"ra": 10.0, "dec": 5.0, "radius": 0.0}, ValueError),
    ("ra without dec", {"ra": 10.0, "radius": 1.0}, ValueError),
    ("ra beyond 360", {"ra": 360.0, "dec": 1.0}, ValueError),
    ("unreadable sexagesimal", {"ra": "5h:xx", "dec": "+10:00"}, ValueError),
    ("text scale", {"scale": "big"}, TypeError),
    ("length as a scale", {"scale": 1.0 * u.m}, u.UnitConversionError),
]


@pytest.mark.parametrize("name,kwargs,error", HINT_ERRORS, ids=[h[0] for h in HINT_ERRORS])
def test_unusable_hints_are_refused_before_solving(catalogue, frame, name, kwargs, error):
    with pytest.raises(error):
        vesquin.solve(frame, catalogue, **kwargs)
    x = np.arange(20.0)
    with pytest.raises(error):
        vesquin.solve_centroids(x, x, 100, 100, catalogue=catalogue, **kwargs)
