"""Fixtures: a region catalogue built with vesquin-catalogue and frames rendered with
vesquin-render from the shared star list, plus the command line to compare against.
The executables come from the environment ctest sets (VESQUIN_EXE, VESQUIN_RENDER_EXE,
VESQUIN_CATALOGUE_EXE, VESQUIN_SHARED_DATA)."""

import gzip
import os
import subprocess

import pytest

CENTRE = (84.0, 10.0)  # the region of the catalogue and the frames, degrees
REGION_RADIUS = 8.0
SCALE = 12.0  # arcsec per pixel
SIZE = (640, 480)


def _tool(name):
    path = os.environ.get(name)
    if not path or not os.path.exists(path):
        pytest.skip("%s not set (run the tests through ctest)" % name)
    return path


@pytest.fixture(scope="session")
def exe():
    return _tool("VESQUIN_EXE")


@pytest.fixture(scope="session")
def region_csv(tmp_path_factory):
    data = os.environ.get("VESQUIN_SHARED_DATA", "")
    source = os.path.join(data, "stars.csv.gz")
    if not os.path.exists(source):
        pytest.skip("shared star data not found")
    out = tmp_path_factory.mktemp("data") / "region.csv"
    with gzip.open(source, "rt") as f, open(out, "w") as o:
        o.write(next(f))
        for line in f:
            ra, dec = line.split(",", 2)[:2]
            if abs(float(dec) - CENTRE[1]) < 10 and abs(float(ra) - CENTRE[0]) < 11:
                o.write(line)
    return str(out)


def _build_catalogue(folder, region_csv, extra=()):
    # From the region's stars only: the same catalogue as from the whole list, built faster.
    subprocess.run([_tool("VESQUIN_CATALOGUE_EXE"), "--input", region_csv, "--out",
                    str(folder), "--region", str(CENTRE[0]), str(CENTRE[1]), str(REGION_RADIUS), *extra],
                   check=True, capture_output=True)
    return str(folder)


@pytest.fixture(scope="session")
def catalogue_dir(tmp_path_factory, region_csv):
    return _build_catalogue(tmp_path_factory.mktemp("catalogue"), region_csv)


@pytest.fixture(scope="session")
def stars_only_dir(tmp_path_factory, region_csv):
    """The same region without a quad index: only hinted solves (local index) work."""
    return _build_catalogue(tmp_path_factory.mktemp("stars_only"), region_csv, ("--no-quads",))


def render(region_csv, path, ra, dec, rot=0.0, seed=1, scale=SCALE, size=SIZE, mirror=False):
    args = [_tool("VESQUIN_RENDER_EXE"), "--csv", region_csv, "--out", str(path), "--centre", repr(ra), repr(dec),
            "--scale", repr(scale), "--rot", repr(rot), "--size", str(size[0]), str(size[1]), "--seed", str(seed)]
    if mirror:
        args.append("--mirror")
    subprocess.run(args, check=True, capture_output=True)
    return str(path)


@pytest.fixture(scope="session")
def frame(tmp_path_factory, region_csv):
    return render(region_csv, tmp_path_factory.mktemp("frame") / "frame.fits", 84.2, 10.3, rot=25.0, seed=5)


@pytest.fixture(scope="session")
def frames(tmp_path_factory, region_csv):
    """20 small frames around the region centre: offsets, rotations, both parities."""
    folder = tmp_path_factory.mktemp("frames")
    out = []
    for i in range(20):
        ra = CENTRE[0] + ((i % 5) - 2) * 0.8
        dec = CENTRE[1] + ((i // 5) - 1.5) * 0.9
        out.append(render(region_csv, folder / ("f%02d.fits" % i), ra, dec, rot=17.0 * i, seed=100 + i,
                          mirror=(i % 7 == 3)))
    return out


def run_native(exe, fits, catalogue, *extra):
    """The command line's native report as a dict of key to text, and its exit code."""
    proc = subprocess.run([exe, "--fits", fits, "-d", catalogue, *extra], capture_output=True, text=True)
    return proc.returncode, proc.stdout


def stable_report(text):
    """The report without its timing lines, which differ from run to run."""
    return [line for line in text.splitlines() if not line.startswith("t_")]
