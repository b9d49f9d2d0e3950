// The plate models a distortion step may choose from, and how well the matched stars pin
// each down over the whole image, corners included.
#pragma once

#include <cstdint>
#include <vector>

namespace vesquin {

// A plate model as a set of k combinations of the ten cubic terms 1, v, u, v^2, uv, u^2,
// v^3, uv^2, u^2v, u^3 (u, v the pixel offsets from the image centre divided by norm):
// column j of a design row is the sum over i of weight[j][i] x term i, and a fitted
// coefficient c_j adds c_j x weight[j][i] to the model's coefficient i.
struct TermBasis {
    int count = 0;
    double weight[10][10] = {};
};

// The models a step of the given order (1 to 3) chooses from, richest first: the full
// polynomial of that order, then lower ones, each of order 2 or more also offered with
// only the radial cubic terms (v r^2, u r^2; r^2 = u^2 + v^2), the barrel or pincushion
// of a lens, which a few stars can pin down where ten cubic terms swing.
std::vector<TermBasis> candidate_models(int order);

// Given cubic design rows (stride 10). Returns them in the basis (stride basis.count).
std::vector<double> in_basis(const std::vector<double>& rows10, const TermBasis& basis);

// The model's ten cubic coefficients from its basis coefficients.
void to_cubic(const TermBasis& basis, const double* c, double* c10);

// Cubic design rows (stride 10) of a 5 x 5 grid spanning the whole W x H image, corners
// included: the points at which a fit is judged.
std::vector<double> image_grid_rows(int width, int height, double norm);

// Given design rows of stride t, a mask of the rows that take part and the grid's rows in
// the same basis. Returns the leverage a0' (A'A)^-1 a0 at each grid point: the variance of
// the model there in units of one star's measurement variance. Empty when A'A is singular
// or t is not 1 to 10.
std::vector<double> grid_leverage(const std::vector<double>& rows, const std::vector<std::uint8_t>& mask, int t,
                                  const std::vector<double>& grid_rows);

// Given the sum of squared residuals over both axes of `stars` fitted stars (arcsec^2), the
// model's terms per axis and a floor on the variance of one axis (arcsec^2, > 0). Returns
// the Bayesian information criterion of the fit, 2n ln(max(RSS / 2n, floor)) + 2t ln(2n)
// with n = stars: smaller is better. The floor keeps exact fits finite and makes models
// whose residuals all lie below it tie on fit, so the fewest terms win. Infinite when
// stars < 1.
double information_criterion(double sum_squares, int stars, int t, double variance_floor);

}  // namespace vesquin
