// Householder QR least squares.
#include "solve/least_squares.h"

#include <cmath>
#include <cstddef>

namespace vesquin {

namespace {

// A diagonal of R this small relative to its column's norm means the column is (up to
// rounding) a combination of the earlier ones; the fit would then be meaningless.
constexpr double singular_ratio = 1e-12;

// Householder QR of `a` applied to `count` right-hand sides b[0..count-1] at once (each
// transformed exactly as a lone solve would), then back substitution into x[0..count-1].
bool solve_qr(std::vector<double>& a, std::vector<double>* const* b, int count, int n, int t,
              std::vector<double>* const* x) {
    if (t <= 0 || n < t) return false;
    const std::size_t rows = static_cast<std::size_t>(n);
    const std::size_t cols = static_cast<std::size_t>(t);
    if (a.size() < rows * cols) return false;
    for (int r = 0; r < count; ++r) {
        if (b[r]->size() < rows) return false;
    }
    auto at = [&](std::size_t j, std::size_t i) -> double& { return a[j * cols + i]; };

    std::vector<double> column_norm(cols, 0.0);
    for (std::size_t i = 0; i < cols; ++i) {
        double s = 0.0;
        for (std::size_t j = 0; j < rows; ++j) s += at(j, i) * at(j, i);
        column_norm[i] = std::sqrt(s);
    }

    for (std::size_t i = 0; i < cols; ++i) {
        double s = 0.0;
        for (std::size_t j = i; j < rows; ++j) s += at(j, i) * at(j, i);
        const double sigma = std::sqrt(s);
        if (sigma == 0.0) continue;  // zero column below the diagonal: caught at back substitution
        const double alpha = at(i, i) > 0.0 ? -sigma : sigma;
        at(i, i) -= alpha;  // the column from row i on is now the reflector v
        double beta = 0.0;
        for (std::size_t j = i; j < rows; ++j) beta += at(j, i) * at(j, i);
        for (std::size_t k = i + 1; k < cols; ++k) {
            double dot = 0.0;
            for (std::size_t j = i; j < rows; ++j) dot += at(j, i) * at(j, k);
            const double f = 2.0 * dot / beta;
            for (std::size_t j = i; j < rows; ++j) at(j, k) -= f * at(j, i);
        }
        for (int r = 0; r < count; ++r) {
            std::vector<double>& rhs = *b[r];
            double dot = 0.0;
            for (std::size_t j = i; j < rows; ++j) dot += at(j, i) * rhs[j];
            const double f = 2.0 * dot / beta;
            for (std::size_t j = i; j < rows; ++j) rhs[j] -= f * at(j, i);
        }
        at(i, i) = alpha;
    }

    for (int r = 0; r < count; ++r) {
        const std::vector<double>& rhs = *b[r];
        std::vector<double>& out = *x[r];
        out.assign(cols, 0.0);
        for (std::size_t jj = cols; jj-- > 0;) {
            const double diag = at(jj, jj);
            if (!(std::abs(diag) > singular_ratio * column_norm[jj])) return false;
            double s = rhs[jj];
            for (std::size_t m = jj + 1; m < cols; ++m) s -= at(jj, m) * out[m];
            out[jj] = s / diag;
            if (!std::isfinite(out[jj])) return false;
        }
    }
    return true;
}

}  // namespace

bool least_squares_qr(std::vector<double>& a, std::vector<double>& b, int n, int t, std::vector<double>& x) {
    std::vector<double>* const rhs[] = {&b};
    std::vector<double>* const out[] = {&x};
    return solve_qr(a, rhs, 1, n, t, out);
}

bool least_squares_qr2(std::vector<double>& a, std::vector<double>& b1, std::vector<double>& b2, int n, int t,
                       std::vector<double>& x1, std::vector<double>& x2) {
    std::vector<double>* const rhs[] = {&b1, &b2};
    std::vector<double>* const out[] = {&x1, &x2};
    return solve_qr(a, rhs, 2, n, t, out);
}

}  // namespace vesquin
