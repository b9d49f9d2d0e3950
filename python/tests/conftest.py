"""Fixtures: a region catalogue built with vesquin-catalogue from Debian's Tycho-2 file and
frames rendered from its stars with vesquin-render, plus the command line to compare against.
The executables come from the environment ctest sets (VESQUIN_EXE, VESQUIN_RENDER_EXE,
VESQUIN_CATALOGUE_EXE, VESQUIN_TYCHO2)."""

import os
import subprocess

import pytest

CENTRE = (84.0, 10.0)  # the region of the catalogue and the frames, degrees
REGION_RADIUS = 8.0
SCALE = 12.0  # arcsec per pixel
SIZE = (640, 480)
TYCHO2 = "/usr/share/astrometry/index-tycho2-07.littleendian.fits"


def _tool(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        pytest.skip("%s not set (run the tests through ctest)" % name)
    return path


@pytest.fixture(scope="session")
def exe():
    return _tool("VESQUIN_EXE")


def _build_catalogue(folder, extra=()):
    source = os.environ.get("VESQUIN_TYCHO2", TYCHO2)
    if not os.path.exists(source):
        pytest.skip("%s is missing (Debian package astrometry-data-tycho2-07-littleendian; "
                    "tools/install_test_deps.sh installs it)" % source)
    subprocess.run([_tool("VESQUIN_CATALOGUE_EXE"), "--input", source, "--out", str(folder), "--region",
                    str(CENTRE[0]), str(CENTRE[1]), str(REGION_RADIUS), *extra], check=True, capture_output=True)
    return str(folder)


@pytest.fixture(scope="session")
def catalogue_dir(tmp_path_factory):
    return _build_catalogue(tmp_path_factory.mktemp("catalogue"))


@pytest.fixture(scope="session")
def stars_only_dir(tmp_path_factory):
    """The same region without a quad index: only hinted solves (local index) work."""
    return _build_catalogue(tmp_path_factory.mktemp("stars_only"), ("--no-quads",))


@pytest.fixture(scope="session")
def sky(catalogue_dir):
    """What frames are rendered from: the region catalogue's own stars, so the truth is exact."""
    return catalogue_dir


def render(sky, path, ra, dec, rot=0.0, seed=1, scale=SCALE, size=SIZE, mirror=False):
    args = [_tool("VESQUIN_RENDER_EXE"), "--catalogue", sky, "--out", str(path), "--centre", repr(ra), repr(dec),
            "--scale", repr(scale), "--rot", repr(rot), "--size", str(size[0]), str(size[1]), "--seed", str(seed)]
    if mirror:
        args.append("--mirror")
    subprocess.run(args, check=True, capture_output=True)
    return str(path)


@pytest.fixture(scope="session")
def frame(tmp_path_factory, sky):
    return render(sky, tmp_path_factory.mktemp("frame") / "frame.fits", 84.2, 10.3, rot=25.0, seed=5)


@pytest.fixture(scope="session")
def frames(tmp_path_factory, sky):
    """20 small frames around the region centre: offsets, rotations, both parities."""
    folder = tmp_path_factory.mktemp("frames")
    out = []
    for i in range(20):
        ra = CENTRE[0] + ((i % 5) - 2) * 0.8
        dec = CENTRE[1] + ((i // 5) - 1.5) * 0.9
        out.append(render(sky, folder / ("f%02d.fits" % i), ra, dec, rot=17.0 * i, seed=100 + i,
                          mirror=(i % 7 == 3)))
    return out


def run_native(exe, fits, catalogue, *extra):
    """The command line's native report as a dict of key to text, and its exit code."""
    proc = subprocess.run([exe, "--fits", fits, "-d", catalogue, *extra], capture_output=True, text=True)
    return proc.returncode, proc.stdout


def stable_report(text):
    """The report without its timing lines, which differ from run to run."""
    return [line for line in text.splitlines() if not line.startswith("t_")]
