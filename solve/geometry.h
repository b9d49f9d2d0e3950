// Sky geometry and the plate model: gnomonic projection, polynomial terms, pointing.
// Angles in degrees, tangent-plane coordinates (xi east, eta north) in arcseconds.
#pragma once

#include "solve/solution.h"

namespace vesquin {

// Given a sky position and a tangent point (degrees). Returns the gnomonic projection
// (xi, eta) in arcsec. Not guarded: a point 90 degrees or more from the tangent point
// gives a meaningless or non-finite result, so callers skip such points.
TangentPoint tan_project(double ra, double dec, double ra0, double dec0);

struct SkyCoord {
    double ra = 0.0;   // degrees, [0, 360)
    double dec = 0.0;  // degrees
};

// Given (xi, eta) in arcsec about the tangent point (ra0, dec0). Returns the sky position,
// ra reduced to [0, 360). Rounding near the poles is clamped, never NaN for finite input.
SkyCoord tan_unproject(double xi, double eta, double ra0, double dec0);

// True when (ra, dec) lies within radius_deg of (ra0, dec0), the circle itself included;
// any NaN makes the point outside.
bool within_radius(double ra, double dec, double ra0, double dec0, double radius_deg);

// Writes the (order+1)(order+2)/2 terms 1, v, u, v^2, uv, u^2, ... (by total degree, then
// rising power of u) to out, which must have room for them; returns their number.
int poly_terms(double u, double v, int order, double* out);

// The plate model: pixel (x, y) of a W x H image (0-based, integers at pixel centres)
// through the solution's norm, cx, cy and tangent point to the sky.
SkyCoord pixel_to_sky(const Solution& solution, int width, int height, double x, double y);

// Fills ra, dec (the sky position of pixel (W/2, H/2)), scale (arcsec/px), rot (degrees,
// (-180, 180]) and parity (+1 when the linear part's determinant is positive, else -1)
// from ra0, dec0, norm, cx and cy. Scale and rot are those at pixel (W/2, H/2), measured
// in the plane tangent there, wherever the model's tangent point lies.
void derive_pointing(Solution& solution);

}  // namespace vesquin
