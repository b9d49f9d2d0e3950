// Export of a plate solution to FITS world coordinate systems.
#pragma once

#include <vector>

#include "fits/wcs_systems.h"
#include "solve/solution.h"

namespace vesquin {

// Given a solved plate model of a W x H image and the order (0 to 9) of the inverse
// polynomials. Returns the TAN-SIP system: reference pixel where the tangent point falls,
// CD matrix, order-3 SIP A/B and inverse AP/BP fitted on a 25 x 25 sample grid, and the
// error figures of the conversion. A degenerate model (singular fit) leaves the affected
// coefficients at 0 and shows in the error figures (large or NaN). Throws
// std::invalid_argument for an inverse order out of range.
TanSipWcs export_tan_sip(const Solution& solution, int width, int height, int inverse_order);

// Given a solved plate model of a W x H image. Returns the linear TAN system referenced at
// the image centre, its CD matrix from central differences of +-1 pixel.
CentreWcs centre_wcs(const Solution& solution, int width, int height);

// Given a scale h, points (xs, ys), two target lists of the same length and an order.
// Fits both targets as polynomials of that order in (x, y), solving on (x/h, y/h) for
// conditioning and rescaling so the coefficients apply to unscaled x, y. Returns false,
// with both lists zero-filled, when the system is singular or the lengths differ.
bool fit_poly_scaled(double scale, const std::vector<double>& xs, const std::vector<double>& ys,
                     const std::vector<double>& targets1, const std::vector<double>& targets2, int order,
                     std::vector<double>& coeffs1, std::vector<double>& coeffs2);

}  // namespace vesquin
