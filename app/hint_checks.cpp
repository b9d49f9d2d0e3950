/*
 * Reduces a search area to either a finite centre with RA in [0, 360) or the whole sky. Every
 * front end's position hint passes through checked_area before the search sees it.
 */
#include "app/hint_checks.h"

#include <cmath>

namespace vesquin {

SkyHint checked_area(const SkyHint& area) {
    if (whole_sky(area) || !std::isfinite(area.ra_deg) || !std::isfinite(area.dec_deg) ||
        std::fabs(area.dec_deg) > 90.0)
        return SkyHint{};
    SkyHint checked = area;
    checked.ra_deg = std::fmod(area.ra_deg, 360.0);
    if (checked.ra_deg < 0.0) checked.ra_deg += 360.0;
    if (checked.ra_deg >= 360.0) checked.ra_deg = 0.0;  // a tiny negative value rounds up to 360
    return checked;
}

}  // namespace vesquin
