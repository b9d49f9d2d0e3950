"""A local server that answers astrometry.net's nova web API (the calls astroquery's
AstrometryNet, observatory programs and scripts make) and shows a page for solving a picture
in the browser. Run `vesquin-server --catalogue DIR --data DIR` (or `python3 -m
vesquin.server`); see `vesquin.server.main` for the options.

Modules: app (routes and the nova protocol), nova (hints and calibration in nova's terms),
uploads (checks of an uploaded file), jobs (the job table), workers (the worker processes),
results (one job solved and its files written), solver (the only caller of the solver).
"""

from .main import main

__all__ = ["main"]
