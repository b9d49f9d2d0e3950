// Candidate plate models, their leverage over the image (through the Cholesky factor of A'A)
// and the criterion that ranks them.
#include "solve/fit_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "solve/geometry.h"

namespace vesquin {

namespace {

// The ten cubic terms: the stride of rows10 and of the grid rows, and the largest basis size.
constexpr int kMaxTerms = 10;
constexpr int kGridSide = 5;

// In-place lower Cholesky factor of the t x t symmetric matrix m; false when it is not
// positive definite (to rounding).
bool cholesky(double* m, int t) {
    // Factors one column at a time in row-major storage. Only the lower triangle, diagonal
    // included, is read and overwritten, so callers need to fill only that half.
    for (int j = 0; j < t; ++j) {
        double d = m[j * t + j];
        for (int k = 0; k < j; ++k) d -= m[j * t + k] * m[j * t + k];
        // The pivot must exceed 1e-12 times the original diagonal. The 1e-300 keeps the bound
        // above zero when that diagonal is 0, and the negated test also rejects NaN.
        if (!(d > 1e-12 * (std::fabs(m[j * t + j]) + 1e-300))) return false;
        d = std::sqrt(d);
        m[j * t + j] = d;
        for (int i = j + 1; i < t; ++i) {
            double s = m[i * t + j];
            for (int k = 0; k < j; ++k) s -= m[i * t + k] * m[j * t + k];
            m[i * t + j] = s / d;
        }
    }
    return true;
}

// The first `terms` cubic terms, plus the radial pair when asked.
TermBasis polynomial(int terms, bool radial) {
    TermBasis b;
    // Basis column i picks term i alone, so polynomial(3, false) is 1, v, u: the affine model.
    for (int i = 0; i < terms; ++i) b.weight[b.count++][i] = 1.0;
    if (radial) {
        b.weight[b.count][6] = b.weight[b.count][8] = 1.0;  // v r^2 = v^3 + u^2 v
        ++b.count;
        b.weight[b.count][9] = b.weight[b.count][7] = 1.0;  // u r^2 = u^3 + u v^2
        ++b.count;
    }
    return b;
}

}  // namespace

std::vector<TermBasis> candidate_models(int order) {
    std::vector<TermBasis> models;
    // Order 3 gives five models with 10, 8, 6, 5 and 3 columns. Order 2 gives the last four, and
    // order 1 only the affine three.
    if (order >= 3) models.push_back(polynomial(10, false));
    if (order >= 2) {
        models.push_back(polynomial(6, true));
        models.push_back(polynomial(6, false));
        models.push_back(polynomial(3, true));
    }
    models.push_back(polynomial(3, false));
    return models;
}

std::vector<double> in_basis(const std::vector<double>& rows10, const TermBasis& basis) {
    std::vector<double> out;
    out.reserve(rows10.size() / kMaxTerms * static_cast<std::size_t>(basis.count));
    // Trailing values short of a full row of ten are dropped.
    for (std::size_t r = 0; r + kMaxTerms <= rows10.size(); r += kMaxTerms) {
        for (int j = 0; j < basis.count; ++j) {
            double s = 0.0;
            for (int i = 0; i < kMaxTerms; ++i) s += basis.weight[j][i] * rows10[r + i];
            out.push_back(s);
        }
    }
    return out;
}

void to_cubic(const TermBasis& basis, const double* c, double* c10) {
    for (int i = 0; i < kMaxTerms; ++i) {
        c10[i] = 0.0;
        for (int j = 0; j < basis.count; ++j) c10[i] += basis.weight[j][i] * c[j];
    }
}

std::vector<double> image_grid_rows(int width, int height, double norm) {
    std::vector<double> rows;
    for (int gy = 0; gy < kGridSide; ++gy) {
        for (int gx = 0; gx < kGridSide; ++gx) {
            // For example, width 1000 gives x = 0, 250, 500, 750, 1000, that is, offsets from -500
            // to 500, so the grid reaches both edges.
            const double u = (static_cast<double>(width) * gx / (kGridSide - 1) - width / 2.0) / norm;
            const double v = (static_cast<double>(height) * gy / (kGridSide - 1) - height / 2.0) / norm;
            double terms[kMaxTerms];
            poly_terms(u, v, 3, terms);
            rows.insert(rows.end(), terms, terms + kMaxTerms);
        }
    }
    return rows;
}

std::vector<double> grid_leverage(const std::vector<double>& rows, const std::vector<std::uint8_t>& mask, int t,
                                  const std::vector<double>& grid_rows) {
    if (t < 1 || t > kMaxTerms) return {};
    // Only the lower triangle of A'A is summed, as cholesky reads no more.
    double normal[kMaxTerms * kMaxTerms] = {};
    const std::size_t cols = static_cast<std::size_t>(t);
    // Mask entries beyond the last full row, and rows beyond the mask, are skipped.
    for (std::size_t i = 0; i < mask.size() && (i + 1) * cols <= rows.size(); ++i) {
        if (!mask[i]) continue;
        const double* r = rows.data() + i * cols;
        for (int a = 0; a < t; ++a) {
            for (int b = 0; b <= a; ++b) normal[a * t + b] += r[a] * r[b];
        }
    }
    if (!cholesky(normal, t)) return {};
    std::vector<double> leverage;
    for (std::size_t g = 0; g + cols <= grid_rows.size(); g += cols) {
        // h = |L^-1 a0|^2, by forward substitution.
        double a0[kMaxTerms];
        double h = 0.0;
        for (int i = 0; i < t; ++i) {
            double s = grid_rows[g + i];
            for (int k = 0; k < i; ++k) s -= normal[i * t + k] * a0[k];
            a0[i] = s / normal[i * t + i];
            h += a0[i] * a0[i];
        }
        leverage.push_back(h);
    }
    return leverage;
}

double information_criterion(double sum_squares, int stars, int t, double variance_floor) {
    if (stars < 1) return std::numeric_limits<double>::infinity();
    // Both axes are observations with one noise level: 2n of them, 2t coefficients.
    const double observations = 2.0 * stars;
    const double variance = std::max(sum_squares / observations, variance_floor);
    // Each extra term per axis costs 2 ln(2n), so it wins only if it lowers 2n ln(variance) by
    // more than that.
    return observations * std::log(variance) + 2.0 * t * std::log(observations);
}

}  // namespace vesquin
