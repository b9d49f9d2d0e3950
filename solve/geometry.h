// Sky geometry and the plate model: gnomonic projection, polynomial terms, pointing.
#pragma once

#include "solve/solution.h"

namespace vesquin {

// (ra, dec) about the tangent point (ra0, dec0), degrees -> (xi, eta) arcsec.
TangentPoint tan_project(double ra, double dec, double ra0, double dec0);

struct SkyCoord {
    double ra = 0.0;   // degrees, [0, 360)
    double dec = 0.0;  // degrees
};

// (xi, eta) arcsec about (ra0, dec0) -> (ra, dec) degrees, ra in [0, 360).
SkyCoord tan_unproject(double xi, double eta, double ra0, double dec0);

// True when (ra, dec) lies within radius_deg of (ra0, dec0); NaN is outside.
bool within_radius(double ra, double dec, double ra0, double dec0, double radius_deg);

// Writes the order-`order` terms 1, v, u, v^2, uv, u^2, ... to out; returns their number.
int poly_terms(double u, double v, int order, double* out);

// The plate model: pixel (x, y) of a W x H image to the sky.
SkyCoord pixel_to_sky(const Solution& solution, int width, int height, double x, double y);

// Fills ra, dec, scale, rot and parity from ra0, dec0, norm, cx and cy.
void derive_pointing(Solution& solution);

}  // namespace vesquin
