// Temporary bodies until the solver lands; each fails honestly.
#include <stdexcept>

#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/strategy.h"
#include "solve/tan_sip.h"

namespace vesquin {

// These bodies ignore their arguments and throw. The geometry and fit primitives throw
// std::logic_error, while the refit, the solve entry points and the WCS export throw
// std::runtime_error.
TangentPoint tan_project(double, double, double, double) { throw std::logic_error("solver not built yet"); }
SkyCoord tan_unproject(double, double, double, double) { throw std::logic_error("solver not built yet"); }
bool within_radius(double, double, double, double, double) { throw std::logic_error("solver not built yet"); }
int poly_terms(double, double, int, double*) { throw std::logic_error("solver not built yet"); }
SkyCoord pixel_to_sky(const Solution&, int, int, double, double) { throw std::logic_error("solver not built yet"); }
void derive_pointing(Solution&) { throw std::logic_error("solver not built yet"); }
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
// refit_solution throws here rather than returning its input, so a caller cannot mistake this for
// a refit that kept the old solution.
Solution refit_solution(const Solution&, const std::vector<double>&, const std::vector<double>&, int, int) {
    throw std::runtime_error("refit not built yet");
}
// Neither solve entry point returns a Solution; each throws std::runtime_error, so a caller gets
// an exception instead of a result with ok unset.
Solution solve_attempt(SolveContext&, const SkyHint&, bool) { throw std::runtime_error("solver not built yet"); }
Solution scale_sweep(SolveContext&, double, double, const SkyHint&) { throw std::runtime_error("solver not built yet"); }
// Both the TAN-SIP export and the centre WCS throw std::runtime_error before reading the solution
// or the image size.
TanSipWcs export_tan_sip(const Solution&, int, int, int) { throw std::runtime_error("WCS export not built yet"); }
CentreWcs centre_wcs(const Solution&, int, int) { throw std::runtime_error("WCS export not built yet"); }

}  // namespace vesquin
