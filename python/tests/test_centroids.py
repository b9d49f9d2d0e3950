"""vesquin.solve_centroids: star positions without an image, against the command line's
--stars run on the very list its --stars-out wrote."""

import subprocess

import numpy as np
import pytest

import vesquin
from conftest import stable_report


@pytest.fixture(scope="module")
def catalogue(catalogue_dir):
    return vesquin.Catalogue(catalogue_dir)


@pytest.fixture(scope="module")
def centroids(exe, catalogue_dir, frame, tmp_path_factory):
    """The frame's detected stars as --stars-out writes them (x, y, blob), and the size."""
    out = tmp_path_factory.mktemp("centroids") / "stars.csv"
    proc = subprocess.run([exe, "--fits", frame, "-d", catalogue_dir, "--stars-out", str(out)],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    report = dict(line.split("=", 1) for line in proc.stdout.splitlines())
    stars = np.loadtxt(out, delimiter=",", ndmin=2)
    return stars[:, 0], stars[:, 1], int(report["nx"]), int(report["ny"])


def test_centroids_solve_as_the_command_line_star_list(exe, catalogue, catalogue_dir, centroids, tmp_path):
    x, y, width, height = centroids
    result = vesquin.solve_centroids(x, y, width, height, catalogue=catalogue)
    assert result.ok and result.t_read == 0 and result.t_detect == 0
    # --stars reads "x,y" lines (a third number would end the list).
    listing = tmp_path / "xy.csv"
    listing.write_text("".join("%.17g,%.17g\n" % p for p in zip(x, y)))
    proc = subprocess.run([exe, "--stars", str(listing), "--size", str(width), str(height), "-d", catalogue_dir],
                          capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    assert stable_report(result.report) == stable_report(proc.stdout)
    assert np.array_equal(result.star_list.x, x) and np.array_equal(result.star_list.y, y)


def test_flux_orders_the_stars_brightest_first(catalogue, centroids):
    x, y, width, height = centroids
    expected = vesquin.solve_centroids(x, y, width, height, catalogue=catalogue)
    # The list shuffled, with fluxes that tell the detection order back (ties: list order).
    order = np.random.default_rng(7).permutation(len(x))
    flux = (len(x) - np.arange(len(x)))[order].astype(float)
    result = vesquin.solve_centroids(list(x[order]), list(y[order]), width, height, flux=flux, catalogue=catalogue)
    assert np.array_equal(result.star_list.x, x) and np.array_equal(result.star_list.y, y)
    assert stable_report(result.report) == stable_report(expected.report)
    # The first 50 stars alone still solve: the star-tracker case.
    few = vesquin.solve_centroids(x[:50], y[:50], width, height, catalogue=catalogue.path)
    assert few.ok and abs(few.ra - expected.ra) < 1e-3


CENTROID_ERRORS = [
    ("nine stars", dict(n=9), vesquin.TooFewStarsError),
    ("lengths differ", dict(y=np.zeros(5)), ValueError),
    ("2-D x", dict(x=np.zeros((4, 5)), y=np.zeros((4, 5))), ValueError),
    ("nan position", dict(x=np.r_[np.nan, np.arange(19.0)]), ValueError),
    ("flux of another length", dict(flux=np.ones(3)), ValueError),
    ("infinite flux", dict(flux=np.r_[np.inf, np.ones(19)]), ValueError),
    ("zero width", dict(width=0), ValueError),
]


@pytest.mark.parametrize("name,change,error", CENTROID_ERRORS, ids=[c[0] for c in CENTROID_ERRORS])
def test_centroid_errors(catalogue, name, change, error):
    n = change.pop("n", 20)
    args = dict(x=np.linspace(10, 90, n), y=np.linspace(5, 95, n), width=100, height=100, flux=None)
    args.update(change)
    with pytest.raises(error) as caught:
        vesquin.solve_centroids(args["x"], args["y"], args["width"], args["height"], args["flux"],
                                catalogue=catalogue)
    if error is vesquin.TooFewStarsError:
        assert caught.value.code == 2 and "Not enough stars" in caught.value.message


def test_catalogue_is_required(centroids):
    x, y, width, height = centroids
    with pytest.raises(TypeError):
        vesquin.solve_centroids(x, y, width, height)
