#pragma once

namespace vesquin {

// A search area on the sky, degrees. A radius of 180 or more means the whole sky.
struct SkyHint {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    double radius_deg = 180.0;
};

}  // namespace vesquin
