// Conversion of the plate model to FITS TAN-SIP and to a linear TAN system at the centre.
#include "solve/tan_sip.h"

#include <cmath>
#include <cstddef>
#include <stdexcept>

#include "solve/geometry.h"
#include "solve/plate_fit.h"

namespace vesquin {

namespace {

constexpr int grid_side = 25;
constexpr int crpix_iterations = 10;

int term_count(int order) { return (order + 1) * (order + 2) / 2; }

double evaluate(const std::vector<double>& c, double u, double v, int order) {
    std::vector<double> t(static_cast<std::size_t>(term_count(order)));
    poly_terms(u, v, order, t.data());
    double s = 0.0;
    for (std::size_t i = 0; i < t.size(); ++i) s += c[i] * t[i];
    return s;
}

// NaN-propagating maximum, so a broken conversion never reports a zero error.
void raise_to(double& worst, double e) {
    if (!(e <= worst)) worst = e;
}

// The sample grid in image pixels, with the plate model's (xi, eta) at each point.
struct Samples {
    std::vector<double> dx, dy;     // offsets from the reference pixel
    std::vector<double> xi, eta;    // arcsec
};

Samples sample_plate_model(const Solution& s, int width, int height, double x0, double y0) {
    Samples out;
    double terms[10];
    for (int j = 0; j < grid_side; ++j) {
        for (int i = 0; i < grid_side; ++i) {
            const double x = i * (width - 1) / static_cast<double>(grid_side - 1);
            const double y = j * (height - 1) / static_cast<double>(grid_side - 1);
            poly_terms((x - width / 2.0) / s.norm, (y - height / 2.0) / s.norm, 3, terms);
            double xi = 0.0, eta = 0.0;
            for (int t = 0; t < 10; ++t) {
                xi += s.cx[t] * terms[t];
                eta += s.cy[t] * terms[t];
            }
            out.dx.push_back(x - x0);
            out.dy.push_back(y - y0);
            out.xi.push_back(xi);
            out.eta.push_back(eta);
        }
    }
    return out;
}

// CD matrix from the linear terms of P and Q, and the SIP A and B that carry the rest.
void split_linear_and_sip(const std::vector<double>& p, const std::vector<double>& q, TanSipWcs& w) {
    w.cd1_1 = p[2];
    w.cd1_2 = p[1];
    w.cd2_1 = q[2];
    w.cd2_2 = q[1];
    const double det = w.cd2_2 * w.cd1_1 - w.cd1_2 * w.cd2_1;
    for (int t = 0; t < 10; ++t) w.a[t] = w.b[t] = 0.0;
    if (det == 0.0 || !std::isfinite(det)) return;  // no inverse: no distortion terms
    for (int t = 3; t < 10; ++t) {
        w.a[t] = (w.cd2_2 * p[t] - w.cd1_2 * q[t]) / det;
        w.b[t] = (w.cd1_1 * q[t] - w.cd2_1 * p[t]) / det;
    }
}

}  // namespace

bool fit_poly_scaled(double scale, const std::vector<double>& xs, const std::vector<double>& ys,
                     const std::vector<double>& targets1, const std::vector<double>& targets2, int order,
                     std::vector<double>& coeffs1, std::vector<double>& coeffs2) {
    const int t = order >= 0 ? term_count(order) : 0;
    coeffs1.assign(static_cast<std::size_t>(t), 0.0);
    coeffs2.assign(static_cast<std::size_t>(t), 0.0);
    const std::size_t n = xs.size();
    if (t == 0 || ys.size() != n || targets1.size() != n || targets2.size() != n) return false;
    std::vector<double> rows(n * static_cast<std::size_t>(t));
    for (std::size_t i = 0; i < n; ++i) poly_terms(xs[i] / scale, ys[i] / scale, order, rows.data() + i * t);
    std::vector<double> rows2 = rows;
    std::vector<double> b1 = targets1, b2 = targets2;
    std::vector<double> c1, c2;
    if (n > static_cast<std::size_t>(1 << 30) || !least_squares_qr(rows, b1, static_cast<int>(n), t, c1) ||
        !least_squares_qr(rows2, b2, static_cast<int>(n), t, c2)) {
        return false;
    }
    // Undo the scaling: a term of total degree d was fitted on (x/h)^p (y/h)^q.
    int index = 0;
    for (int d = 0; d <= order; ++d) {
        const double hd = std::pow(scale, d);
        for (int k = 0; k <= d; ++k, ++index) {
            coeffs1[index] = c1[index] / hd;
            coeffs2[index] = c2[index] / hd;
        }
    }
    return true;
}

TanSipWcs export_tan_sip(const Solution& solution, int width, int height, int inverse_order) {
    if (inverse_order < 0 || inverse_order > 9) throw std::invalid_argument("export_tan_sip: inverse order must be 0 to 9");
    TanSipWcs w;
    // Reference pixel: where the plate model puts the tangent point.
    const std::vector<TangentPoint> origin = {TangentPoint{}};
    std::vector<PixelPoint> ref = {PixelPoint{width / 2.0, height / 2.0}};
    predict_pixels(solution.cx, solution.cy, 3, origin, ref, width, height, solution.norm, crpix_iterations);
    const double x0 = ref[0].x, y0 = ref[0].y;
    w.crpix1 = x0 + 1.0;
    w.crpix2 = y0 + 1.0;
    w.crval1 = solution.ra0;
    w.crval2 = solution.dec0;

    const Samples s = sample_plate_model(solution, width, height, x0, y0);
    std::vector<double> xi_deg(s.xi.size()), eta_deg(s.eta.size());
    for (std::size_t k = 0; k < s.xi.size(); ++k) {
        xi_deg[k] = s.xi[k] / 3600.0;
        eta_deg[k] = s.eta[k] / 3600.0;
    }
    std::vector<double> p, q;
    fit_poly_scaled(solution.norm, s.dx, s.dy, xi_deg, eta_deg, 3, p, q);  // zeros when singular
    split_linear_and_sip(p, q, w);

    // Intermediate coordinates (U, V) = (dx, dy) + SIP, then the inverse polynomials.
    const std::size_t n = s.dx.size();
    std::vector<double> u(n), v(n), back_u(n), back_v(n);
    const std::vector<double> a(w.a, w.a + 10), b(w.b, w.b + 10);
    for (std::size_t k = 0; k < n; ++k) {
        u[k] = s.dx[k] + evaluate(a, s.dx[k], s.dy[k], 3);
        v[k] = s.dy[k] + evaluate(b, s.dx[k], s.dy[k], 3);
        back_u[k] = s.dx[k] - u[k];
        back_v[k] = s.dy[k] - v[k];
    }
    fit_poly_scaled(solution.norm, u, v, back_u, back_v, inverse_order, w.ap, w.bp);
    w.ap_order = inverse_order;

    for (std::size_t k = 0; k < n; ++k) {
        raise_to(w.max_fit_error, std::hypot(3600.0 * (w.cd1_1 * u[k] + w.cd1_2 * v[k]) - s.xi[k],
                                             3600.0 * (w.cd2_1 * u[k] + w.cd2_2 * v[k]) - s.eta[k]));
        raise_to(w.max_inverse_error,
                 std::hypot(u[k] + evaluate(w.ap, u[k], v[k], inverse_order) - s.dx[k],
                            v[k] + evaluate(w.bp, u[k], v[k], inverse_order) - s.dy[k]));
    }
    return w;
}

CentreWcs centre_wcs(const Solution& solution, int width, int height) {
    CentreWcs w;
    const double cx = (width - 1) / 2.0;
    const double cy = (height - 1) / 2.0;
    w.crpix1 = cx + 1.0;
    w.crpix2 = cy + 1.0;
    const SkyCoord centre = pixel_to_sky(solution, width, height, cx, cy);
    w.crval1 = centre.ra;
    w.crval2 = centre.dec;
    // Central differences of one pixel, measured in the plane tangent at the centre.
    auto plane = [&](double x, double y) {
        const SkyCoord sky = pixel_to_sky(solution, width, height, x, y);
        return tan_project(sky.ra, sky.dec, centre.ra, centre.dec);
    };
    const TangentPoint xp = plane(cx + 1.0, cy), xm = plane(cx - 1.0, cy);
    const TangentPoint yp = plane(cx, cy + 1.0), ym = plane(cx, cy - 1.0);
    w.cd1_1 = (xp.xi - xm.xi) / 2.0 / 3600.0;
    w.cd2_1 = (xp.eta - xm.eta) / 2.0 / 3600.0;
    w.cd1_2 = (yp.xi - ym.xi) / 2.0 / 3600.0;
    w.cd2_2 = (yp.eta - ym.eta) / 2.0 / 3600.0;
    return w;
}

}  // namespace vesquin
