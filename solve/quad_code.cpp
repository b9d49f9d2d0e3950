// Temporary bodies until quad codes land.
#include <stdexcept>

#include "solve/quad_code.h"

namespace vesquin {

Point2 complex_divide(Point2, Point2) { throw std::logic_error("quad codes not built yet"); }
QuadCode quad_code(const Point2*, const std::array<std::uint32_t, 4>&, std::array<std::uint32_t, 4>&) {
    throw std::logic_error("quad codes not built yet");
}

}  // namespace vesquin
