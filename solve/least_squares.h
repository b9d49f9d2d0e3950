// Linear least squares by Householder QR, for the small dense fits of the solver.
#pragma once

#include <vector>

namespace vesquin {

// Given an n x t matrix `a` held row by row and n targets `b` (both overwritten).
// Returns true and the t coefficients in `x` minimising |a x - b|; returns false when the
// system is singular (a column that is zero or depends on the columns before it, fewer
// rows than columns, short arrays, or a result that is not finite).
bool least_squares_qr(std::vector<double>& a, std::vector<double>& b, int n, int t, std::vector<double>& x);

// The same for two target vectors sharing one matrix: one factorisation, each solution
// exactly what least_squares_qr gives for it; false when either solve fails.
bool least_squares_qr2(std::vector<double>& a, std::vector<double>& b1, std::vector<double>& b2, int n, int t,
                       std::vector<double>& x1, std::vector<double>& x2);

}  // namespace vesquin
