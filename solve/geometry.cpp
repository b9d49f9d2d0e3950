// Gnomonic projection, polynomial terms and the plate model.
#include "solve/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesquin {

namespace {

constexpr double deg_to_rad = std::numbers::pi / 180.0;
constexpr double rad_to_deg = 180.0 / std::numbers::pi;

// Right ascension in degrees reduced to [0, 360).
double reduce_ra(double ra_deg) {
    double r = std::fmod(ra_deg, 360.0);
    if (r < 0.0) r += 360.0;
    // fmod of a tiny negative value plus 360 rounds to 360 itself.
    if (r >= 360.0) r = 0.0;
    return r;
}

}  // namespace

TangentPoint tan_project(double ra, double dec, double ra0, double dec0) {
    const double d_ra = (ra - ra0) * deg_to_rad;
    const double d = dec * deg_to_rad;
    const double d0 = dec0 * deg_to_rad;
    const double cos_c = std::cos(d) * std::cos(d0) * std::cos(d_ra) + std::sin(d) * std::sin(d0);
    TangentPoint t;
    t.xi = std::sin(d_ra) * std::cos(d) / cos_c * rad_to_deg * 3600.0;
    t.eta = (std::sin(d) * std::cos(d0) - std::cos(d) * std::sin(d0) * std::cos(d_ra)) / cos_c * rad_to_deg * 3600.0;
    return t;
}

SkyCoord tan_unproject(double xi, double eta, double ra0, double dec0) {
    const double x = xi / 3600.0 * deg_to_rad;
    const double y = eta / 3600.0 * deg_to_rad;
    const double d0 = dec0 * deg_to_rad;
    const double rho = std::hypot(x, y);
    const double gamma = std::atan(rho);
    const double t = rho > 0.0 ? y * std::sin(gamma) * std::cos(d0) / rho : 0.0;
    // Rounding can push the sine a hair beyond 1 near the poles.
    const double s = std::clamp(std::cos(gamma) * std::sin(d0) + t, -1.0, 1.0);
    SkyCoord out;
    out.dec = std::asin(s) * rad_to_deg;
    const double d_ra = std::atan2(x * std::sin(gamma),
                                   rho * std::cos(d0) * std::cos(gamma) - y * std::sin(d0) * std::sin(gamma));
    out.ra = reduce_ra((ra0 * deg_to_rad + d_ra) * rad_to_deg);
    return out;
}

bool within_radius(double ra, double dec, double ra0, double dec0, double radius_deg) {
    const double d = dec * deg_to_rad;
    const double d0 = dec0 * deg_to_rad;
    const double cos_d = std::cos(d) * std::cos(d0) * std::cos((ra - ra0) * deg_to_rad) + std::sin(d) * std::sin(d0);
    // Written as "inside when" so that a NaN anywhere counts as outside.
    return cos_d >= std::cos(radius_deg * deg_to_rad);
}

int poly_terms(double u, double v, int order, double* out) {
    int count = 0;
    for (int j = 0; j <= order; ++j) {
        for (int k = 0; k <= j; ++k) {
            double value = 1.0;
            for (int m = 0; m < k; ++m) value *= u;
            for (int m = 0; m < j - k; ++m) value *= v;
            out[count++] = value;
        }
    }
    return count;
}

SkyCoord pixel_to_sky(const Solution& solution, int width, int height, double x, double y) {
    const double u = (x - width / 2.0) / solution.norm;
    const double v = (y - height / 2.0) / solution.norm;
    double terms[10];
    poly_terms(u, v, 3, terms);
    double xi = 0.0;
    double eta = 0.0;
    for (int t = 0; t < 10; ++t) {
        xi += solution.cx[t] * terms[t];
        eta += solution.cy[t] * terms[t];
    }
    return tan_unproject(xi, eta, solution.ra0, solution.dec0);
}

void derive_pointing(Solution& solution) {
    const SkyCoord centre = tan_unproject(solution.cx[0], solution.cy[0], solution.ra0, solution.dec0);
    solution.ra = centre.ra;
    solution.dec = centre.dec;
    // The linear part maps pixels onto the plane about the tangent point; the report means
    // the image centre, which may lie away from it. Two gnomonic planes are related by a
    // central projection, whose derivative at the centre's direction is the dot products
    // of the two planes' east and north vectors divided by the distance of the centre's
    // plane point from the sphere's centre.
    const double a0 = solution.ra0 * deg_to_rad;
    const double d0 = solution.dec0 * deg_to_rad;
    const double a1 = centre.ra * deg_to_rad;
    const double d1 = centre.dec * deg_to_rad;
    const double east0[3] = {-std::sin(a0), std::cos(a0), 0.0};
    const double north0[3] = {-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
    const double east1[3] = {-std::sin(a1), std::cos(a1), 0.0};
    const double north1[3] = {-std::sin(d1) * std::cos(a1), -std::sin(d1) * std::sin(a1), std::cos(d1)};
    const auto dot3 = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const double xi = solution.cx[0] / 3600.0 * deg_to_rad;
    const double eta = solution.cy[0] / 3600.0 * deg_to_rad;
    const double s = std::sqrt(1.0 + xi * xi + eta * eta);
    const double j11 = dot3(east0, east1) / s;   // d xi' / d xi
    const double j12 = dot3(north0, east1) / s;  // d xi' / d eta
    const double j21 = dot3(east0, north1) / s;  // d eta' / d xi
    const double j22 = dot3(north0, north1) / s;  // d eta' / d eta

    const double a_t = solution.cx[2] / solution.norm;  // d xi / d x, about the tangent point
    const double b_t = solution.cx[1] / solution.norm;  // d xi / d y
    const double c_t = solution.cy[2] / solution.norm;  // d eta / d x
    const double d_t = solution.cy[1] / solution.norm;  // d eta / d y
    const double a = j11 * a_t + j12 * c_t;  // the same about the image centre
    const double b = j11 * b_t + j12 * d_t;
    const double c = j21 * a_t + j22 * c_t;
    const double d = j21 * b_t + j22 * d_t;
    const double det = d * a - b * c;
    solution.scale = std::sqrt(std::abs(det));
    double rot = std::atan2(c, a) * rad_to_deg;
    if (rot <= -180.0) rot += 360.0;  // atan2(-0, negative) gives -180; the range is (-180, 180]
    solution.rot = rot;
    solution.parity = det > 0.0 ? 1 : -1;
}

}  // namespace vesquin
