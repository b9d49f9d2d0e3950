"""The hints under their command-line names: vesquin.solve with each hint gives the native
command line's report with the matching options, and the hints it searched with."""

import shutil

import pytest

astropy = pytest.importorskip("astropy")
from astropy.io import fits  # noqa: E402

import vesquin  # noqa: E402
from conftest import SCALE, run_native, stable_report  # noqa: E402


@pytest.fixture(scope="module")
def catalogue(catalogue_dir):
    return vesquin.Catalogue(catalogue_dir)


# name, vesquin.solve keywords, command-line options, solved; the frame is at (84.2, 10.3),
# not mirrored, 12"/px.
CASES = [
    ("scale range", dict(scale_low=8.0, scale_high=16.0), ["--scale-low", "8", "--scale-high", "16"], True),
    ("position, default radius", dict(ra=84.0, dec=10.25), ["--ra", "84.0", "--dec", "10.25"], True),
    ("sexagesimal position", dict(ra="05:36:00", dec="+10:15:00", radius=3.0),
     ["--ra", "05:36:00", "--dec", "+10:15:00", "--radius", "3"], True),
    ("far position, then blind", dict(ra=200.0, dec=-40.0, radius=2.0), ["--ra", "200", "--dec", "-40", "--radius", "2"],
     True),
    ("far position, no fallback", dict(ra=200.0, dec=-40.0, radius=2.0, fallback=False),
     ["--ra", "200", "--dec", "-40", "--radius", "2", "--no-fallback"], False),
]


@pytest.mark.parametrize("name,kwargs,options,solved", CASES, ids=[c[0] for c in CASES])
def test_hints_as_the_command_line_has_them(exe, catalogue, catalogue_dir, frame, name, kwargs, options, solved):
    result = vesquin.solve(frame, catalogue, **kwargs)
    code, report = run_native(exe, frame, catalogue_dir, *options)
    assert result.ok == solved and code == (0 if solved else 1)
    assert stable_report(result.report) == stable_report(report)
    # The report tells what the search was given.
    if "ra" in kwargs:
        assert result.hint_position == "option"
        assert result.hint_ra == pytest.approx(84.0 if isinstance(kwargs["ra"], str) else kwargs["ra"])
        assert result.hint_radius == kwargs.get("radius", 10.0)
    if "far" in name:
        assert result.fallback == (1 if kwargs.get("fallback", True) else 0)


def test_parity(catalogue, sky, frame, tmp_path):
    # The frame and its mirror image: each solves only under its own parity, and says so.
    # The renderer's unflipped frame has parity +1, as from a camera storing its top row first.
    from conftest import render
    flipped = render(sky, tmp_path / "flipped.fits", 84.2, 10.3, rot=25.0, seed=5, mirror=True)
    for path, own, parity in ((frame, "mirrored", 1), (flipped, "normal", -1)):
        other = "mirrored" if own == "normal" else "normal"
        right = vesquin.solve(path, catalogue, parity=own, fallback=False)
        wrong = vesquin.solve(path, catalogue, parity=other, fallback=False)
        assert right.ok and right.parity == parity and right.hint_parity == parity, own
        assert not wrong.ok and wrong.hint_parity == -parity and wrong.quads_tried > 0, own


def test_hints_from_the_header(exe, catalogue, catalogue_dir, frame, tmp_path):
    # A position far off in the header: used unless switched off, as by the command line.
    path = str(tmp_path / "header.fits")
    shutil.copy(frame, path)
    with fits.open(path, mode="update") as f:
        f[0].header["OBJCTRA"] = "13 20 00"
        f[0].header["OBJCTDEC"] = "-40 00 00"
    on = vesquin.solve(path, catalogue, fallback=False)
    off = vesquin.solve(path, catalogue, fallback=False, header_hints=False)
    assert not on.ok and on.hint_position == "header" and on.hint_ra == pytest.approx(200.0)
    assert off.ok and "hint_position" not in off.fields
    for result, extra in ((on, ()), (off, ("--no-header-hints",))):
        code, report = run_native(exe, path, catalogue_dir, "--no-fallback", *extra)
        assert stable_report(result.report) == stable_report(report)


def test_timeout(exe, catalogue, catalogue_dir, frame):
    with pytest.raises(vesquin.SolveTimeoutError) as caught:
        vesquin.solve(frame, catalogue, timeout=1e-6)
    assert caught.value.code == 3 and isinstance(caught.value, TimeoutError)
    assert "Timed out" in caught.value.message
    assert run_native(exe, frame, catalogue_dir, "--timeout", "0.000001")[0] == 3
    assert vesquin.solve(frame, catalogue, timeout=60).ok
