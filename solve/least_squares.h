// Linear least squares by Householder QR, for the small dense fits of the solver.
#pragma once

#include <vector>

namespace vesquin {

// Given an n x t matrix `a` held row by row and n targets `b` (both overwritten).
// Returns true and the t coefficients in `x` minimising |a x - b|; returns false when the
// system is singular (a column that is zero or depends on the columns before it, fewer
// rows than columns, short arrays, or a result that is not finite).
bool least_squares_qr(std::vector<double>& a, std::vector<double>& b, int n, int t, std::vector<double>& x);

}  // namespace vesquin
