/*
 * Finds north and east at the solution's position by placing that position and two points a short
 * step away in declination and in right ascension on the tangent plane about ra0/dec0, turning all
 * three into pixels with the plate model, and normalising the two differences from the first.
 */
#include "writers/compass.h"

#include <cmath>
#include <vector>

#include "solve/geometry.h"
#include "writers/sky_grid.h"

namespace vesquin {

Compass compass_at_centre(const Solution& s, int width, int height) {
    Compass c;
    if (!s.ok || !(s.scale > 0.0)) return c;
    // Ten pixels of sky: at 2 arcsec per pixel the step is 20 arcsec, about 0.0056 degrees.
    const double step = 10.0 * s.scale / 3600.0;  // degrees
    const double cos_dec = std::cos(s.dec * M_PI / 180.0);
    if (!(cos_dec > 1e-9)) return c;  // at a pole every direction is south
    const std::vector<TangentPoint> points = {tan_project(s.ra, s.dec, s.ra0, s.dec0),
                                              tan_project(s.ra, s.dec + step, s.ra0, s.dec0),
                                              tan_project(s.ra + step / cos_dec, s.dec, s.ra0, s.dec0)};
    const std::vector<PixelPoint> p = model_pixels(s, points, width, height);
    auto unit = [&](const PixelPoint& to, double& ux, double& uy) {
        const double dx = to.x - p[0].x, dy = to.y - p[0].y, n = std::hypot(dx, dy);
        if (!(n > 0.0) || !std::isfinite(n)) return false;
        ux = dx / n;
        uy = dy / n;
        return true;
    };
    // Both directions must exist; if north fails, east is never computed.
    c.ok = unit(p[1], c.north_x, c.north_y) && unit(p[2], c.east_x, c.east_y);
    return c;
}

}  // namespace vesquin
