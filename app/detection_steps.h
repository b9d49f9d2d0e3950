// The detection steps of the frame pipeline, so that every front end finds the same stars in
// the same image.
#pragma once

#include <vector>

#include "detect/star_list.h"
#include "fits/fits_image.h"

namespace vesquin {

constexpr int kMaxDetectedStars = 3000;     // stars kept by detection
constexpr std::size_t kMinSolveStars = 10;  // fewer cannot be solved

// Maps stars found on an image binned by F to full-resolution pixels.
void to_full_resolution(StarList& stars, int factor);

// The factors [B, 1] (just [1] for B <= 1) as detection uses them: a colour mosaic is never
// split below its 2 x 2 cells, and a factor equal to the one before is not tried twice.
std::vector<int> detection_factors(const FitsImage& image, int bin);

// The first pass at factor F, in full-resolution pixels.
StarList detect_first_pass(const FitsImage& image, int factor);

// The sensitive pass at factor F, in full-resolution pixels; used when the first pass gave
// too few stars or no solution.
StarList detect_sensitive_pass(const FitsImage& image, int factor);

}  // namespace vesquin
