// Lines of constant right ascension and declination across an image, for drawing.
#pragma once

#include <string>
#include <vector>

#include "solve/plate_fit.h"
#include "solve/solution.h"

namespace vesquin {

// Given a solved plate model of a W x H image and tangent-plane points about its tangent
// point. Returns their pixels by the cubic model (Newton from the inverse of its linear part);
// points the model cannot place come out non-finite.
std::vector<PixelPoint> model_pixels(const Solution& solution, const std::vector<TangentPoint>& points, int width,
                                     int height);

struct GridLine {
    bool constant_ra = false;         // a meridian (else a parallel)
    double value_deg = 0.0;           // its right ascension or declination
    std::string label;                // "5h34m", "-4°15'"
    std::vector<PixelPoint> points;   // in order along the line, 0-based pixels; may leave the image
};

// Given a solved plate model of a W x H image. Returns about 3 to 8 meridians and parallels
// at a round spacing (arc minutes to tens of degrees) covering the image; a pole inside the
// image gives meridians all round. Does not fail; an unsolved model gives no lines.
std::vector<GridLine> sky_grid_lines(const Solution& solution, int width, int height);

}  // namespace vesquin
