// Quad codes: the shape of four points, independent of position, scale and rotation.
#pragma once

#include <array>
#include <cstdint>

namespace vesquin {

// (xC, yC, xD, yD): C and D relative to A and B as complex ratios, in canonical order.
struct QuadCode {
    double c[4] = {0.0, 0.0, 0.0, 0.0};
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};

// n / m for complex numbers held as (real, imaginary), by Smith's method.
Point2 complex_divide(Point2 n, Point2 m);

// Given points and an ordered quad of indices into them. Returns the code and writes the
// same indices in canonical order to `canonical`.
QuadCode quad_code(const Point2* points, const std::array<std::uint32_t, 4>& quad,
                   std::array<std::uint32_t, 4>& canonical);

}  // namespace vesquin
