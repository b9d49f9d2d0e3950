// Least-squares similarity from tangent-plane points to image points.
#pragma once

#include "catalogue/quad_code.h"

namespace vesquin {

// w = a * z + t with a and t complex, held as (real, imaginary).
struct Similarity {
    Point2 a;
    Point2 t;
};

// Given n sky points z (arcsec) and n image points w (pixels); with `mirrored` the image
// points' y is negated first. Returns the least-squares (a, t). Degenerate input (all sky
// points equal, n = 0) gives non-finite values, which callers must reject.
Similarity fit_similarity(const Point2* sky, const Point2* image, int n, bool mirrored);

// a * z + t.
Point2 apply_similarity(const Similarity& s, Point2 z);

}  // namespace vesquin
