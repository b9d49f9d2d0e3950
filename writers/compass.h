// North and east on the picture of a solved image.
#pragma once

#include "solve/solution.h"

namespace vesquin {

struct Compass {
    double north_x = 0.0, north_y = 0.0;  // unit vector in pixels (x along a row, y down the rows)
    double east_x = 0.0, east_y = 0.0;
    bool ok = false;                      // false when the model cannot place the points
};

// Given a solved plate model of a W x H image. Returns the directions of increasing
// declination and right ascension at the image centre, from the model's pixels of points
// 10 pixels' worth of sky away. Does not fail.
Compass compass_at_centre(const Solution& solution, int width, int height);

}  // namespace vesquin
