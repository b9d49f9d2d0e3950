// Temporary bodies until the solver lands; each fails honestly.
#include <stdexcept>

#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/point_grid.h"

namespace vesquin {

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
Solution refit_solution(const Solution&, const std::vector<double>&, const std::vector<double>&, int, int) {
    throw std::runtime_error("refit not built yet");
}

PointGrid PointGrid::build(const double*, const double*, std::int32_t, double) { throw std::logic_error("solver not built yet"); }
std::int32_t PointGrid::count_brighter_within(double, double, double, std::int32_t, std::int32_t) const { throw std::logic_error("solver not built yet"); }
void PointGrid::collect_after_within(double, double, double, std::int32_t, std::vector<std::int32_t>&) const { throw std::logic_error("solver not built yet"); }
void PointGrid::collect_within_except(double, double, double, std::int32_t, std::int32_t, std::vector<std::int32_t>&) const { throw std::logic_error("solver not built yet"); }
void PointGrid::nearest_within(double, double, double, double&, std::int32_t&) const { throw std::logic_error("solver not built yet"); }

}  // namespace vesquin
