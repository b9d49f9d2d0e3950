// Temporary bodies until the solver lands; each fails honestly.
#include <stdexcept>

#include "solve/plate_fit.h"

namespace vesquin {

// The least-squares solve, the Newton prediction and the plate refinement throw std::logic_error
// without using their arguments.
bool least_squares_qr(std::vector<double>&, std::vector<double>&, int, int, std::vector<double>&) {
    throw std::logic_error("solver not built yet");
}
void predict_pixels(const double*, const double*, int, const std::vector<TangentPoint>&, std::vector<PixelPoint>&,
                    int, int, double, int) {
    throw std::logic_error("solver not built yet");
}
bool refine_plate_fit(const std::vector<TangentPoint>&, std::vector<PixelPoint>&, const std::vector<double>&,
                      const std::vector<double>&, int, int, Solution&) {
    throw std::logic_error("solver not built yet");
}
// The refit throws std::runtime_error, matching the solve and export bodies, rather than
// logic_error.
Solution refit_solution(const Solution&, const std::vector<double>&, const std::vector<double>&, int, int) {
    throw std::runtime_error("refit not built yet");
}

}  // namespace vesquin
