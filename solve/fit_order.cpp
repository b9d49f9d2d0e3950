// Leverage of a polynomial plate fit over the image, through the Cholesky factor of A'A.
#include "solve/fit_order.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "solve/geometry.h"

namespace vesquin {

namespace {

constexpr int kMaxTerms = 10;
constexpr int kGridSide = 5;

// In-place lower Cholesky factor of the t x t symmetric matrix m; false when it is not
// positive definite (to rounding).
bool cholesky(double* m, int t) {
    for (int j = 0; j < t; ++j) {
        double d = m[j * t + j];
        for (int k = 0; k < j; ++k) d -= m[j * t + k] * m[j * t + k];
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

}  // namespace

double max_image_leverage(const std::vector<double>& rows, int stride, const std::vector<std::uint8_t>& mask, int t,
                          int width, int height, double norm) {
    constexpr double infinite = std::numeric_limits<double>::infinity();
    if (t < 1 || t > kMaxTerms || stride < t || !(norm > 0.0)) return infinite;
    double normal[kMaxTerms * kMaxTerms] = {};
    const std::size_t cols = static_cast<std::size_t>(stride);
    for (std::size_t i = 0; i < mask.size() && (i + 1) * cols <= rows.size(); ++i) {
        if (!mask[i]) continue;
        const double* r = rows.data() + i * cols;
        for (int a = 0; a < t; ++a) {
            for (int b = 0; b <= a; ++b) normal[a * t + b] += r[a] * r[b];
        }
    }
    if (!cholesky(normal, t)) return infinite;
    // Order of the terms of t: t = 3, 6, 10 for orders 1, 2, 3.
    const int order = t <= 3 ? 1 : t <= 6 ? 2 : 3;
    double worst = 0.0;
    for (int gy = 0; gy < kGridSide; ++gy) {
        for (int gx = 0; gx < kGridSide; ++gx) {
            const double u = (static_cast<double>(width) * gx / (kGridSide - 1) - width / 2.0) / norm;
            const double v = (static_cast<double>(height) * gy / (kGridSide - 1) - height / 2.0) / norm;
            double a0[kMaxTerms];
            poly_terms(u, v, order, a0);
            // h = |L^-1 a0|^2, by forward substitution.
            double h = 0.0;
            for (int i = 0; i < t; ++i) {
                double s = a0[i];
                for (int k = 0; k < i; ++k) s -= normal[i * t + k] * a0[k];
                a0[i] = s / normal[i * t + i];
                h += a0[i] * a0[i];
            }
            if (!(h <= worst)) worst = h;
        }
    }
    return worst;
}

}  // namespace vesquin
