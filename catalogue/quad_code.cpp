// Quad codes: C and D as complex ratios over the span AB, in a canonical star order.
#include "catalogue/quad_code.h"

#include <cmath>
#include <limits>
#include <utility>

namespace vesquin {

Point2 complex_divide(Point2 n, Point2 m) {
    const double a = n.x, b = n.y, c = m.x, d = m.y;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Point2 result;
    double den = 0.0;
    // Smith's method: divide by the larger divisor component to avoid overflow.
    if (std::fabs(c) > std::fabs(d)) {
        const double r = d / c;
        den = d * r + c;
        result = {(a + b * r) / den, (b - a * r) / den};
    } else if (d == 0.0) {
        // c is 0 as well: the result is infinite or NaN, as a plain division gives it.
        return {a / c, b / c};
    } else {
        const double r = c / d;
        den = c * r + d;
        result = {(a * r + b) / den, (b * r - a) / den};
    }
    if (std::isnan(c) || std::isnan(d) || std::isnan(den) || den == 0.0) return {nan, nan};
    return result;
}

QuadCode quad_code(const Point2* points, const std::array<std::uint32_t, 4>& quad,
                   std::array<std::uint32_t, 4>& canonical) {
    const Point2 a = points[quad[0]], b = points[quad[1]], c = points[quad[2]], d = points[quad[3]];
    const Point2 ab{b.x - a.x, b.y - a.y};
    Point2 zc = complex_divide({c.x - a.x, c.y - a.y}, ab);
    Point2 zd = complex_divide({d.x - a.x, d.y - a.y}, ab);
    canonical = quad;
    // Seen from B, the ratios become 1 - z; pick the end that keeps the real parts small.
    if (zc.x + zd.x > 1.0) {
        std::swap(canonical[0], canonical[1]);
        zc = {1.0 - zc.x, -zc.y};
        zd = {1.0 - zd.x, -zd.y};
    }
    if (zc.x > zd.x) {
        std::swap(canonical[2], canonical[3]);
        std::swap(zc, zd);
    }
    QuadCode code;
    code.c[0] = zc.x;
    code.c[1] = zc.y;
    code.c[2] = zd.x;
    code.c[3] = zd.y;
    return code;
}

}  // namespace vesquin
