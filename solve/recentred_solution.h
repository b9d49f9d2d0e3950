// The plate model moved onto the plane tangent at the image centre.
#pragma once

#include "solve/solution.h"

namespace vesquin {

// Given a solved plate model of a W x H image. Returns the same model with its tangent point
// at the sky position of pixel (W/2, H/2): cx and cy refitted (order 3) on a 25 x 25 grid of
// the old model's sky positions, projected onto the new plane. Its TAN-SIP export then has
// its reference pixel at the image centre, as programs that want CRPIX there expect. The
// pointing fields are derived again; the match and search figures are copied. A degenerate
// model (singular fit) is returned unchanged.
Solution recentred_solution(const Solution& solution, int width, int height);

}  // namespace vesquin
