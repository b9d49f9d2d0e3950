// The grey levels of the picture: a stretch that keeps a dark sky dark and its stars visible,
// whatever the data's depth (8-bit and JPEG-derived frames included).
#pragma once

#include <vector>

namespace vesquin {

struct StretchLevels {
    float background = 0.0f;  // the sky: median of the pixels
    float noise = 0.0f;       // its sigma: 1.4826 x median absolute deviation (see below)
    float black = 0.0f;       // background - 1 sigma
    float white = 0.0f;       // the 99.95th percentile, at least background + 20 sigma

    // Given a pixel value. Returns its grey level 0..255: asinh((v - black) / (3 sigma)),
    // scaled so that white is 255; non-finite values are black.
    unsigned char grey(float value) const;
};

// Given the picture's pixels (a regular sample of at most a million is looked at). Where
// coarse steps (an 8-bit or JPEG-derived sky) make the median absolute deviation 0, the
// noise is the half-width of the 16th to 84th percentiles, else the data's smallest step
// away from the median. Does not fail; no finite pixel gives levels that paint grey.
StretchLevels stretch_levels(const std::vector<float>& pixels);

}  // namespace vesquin
