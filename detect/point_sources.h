// The steps of point-source detection, shared by detect_stars and position refinement.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"
#include "detect/smoothed_rows.h"
#include "detect/stars.h"

namespace vesquin {

// A candidate's integer pixel position, and its number in the order it was found.
struct Candidate {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int64_t index = 0;
};

// The smoothed values around a candidate, for its sub-pixel offsets.
struct Neighbourhood {
    float left = 0, centre = 0, right = 0, up = 0, down = 0;
};

// What detection takes from the smoothed image S.
struct SmoothedScan {
    std::vector<Candidate> candidates;  // raster order, index = position in this list
    std::vector<Neighbourhood> around;  // of each candidate
    float max = 0.0f;                   // the largest value of S
};

// Given the rows of S. Returns 5 x robust_sigma of S at every 7th row and column (the
// detection threshold), computing only the sampled rows.
float smoothed_threshold(const SmoothedRows& smoothed);

// Given the rows of S and the threshold. Returns every pixel at least 30 pixels from each
// edge that is above the threshold and has no strictly greater pixel in the 11 x 11 square
// centred on it (equal neighbours do not disqualify), and the maximum of S. S is made in
// bands of rows (plus the 5 rows around them), never as a whole plane.
SmoothedScan scan_smoothed(const SmoothedRows& smoothed, float threshold);

// Given candidates and blobs. Drops, keeping the order, every candidate within 2 sqrt(N/pi) + 15
// pixels (inclusive) of the centroid of a blob of N pixels.
void drop_near_blobs(std::vector<Candidate>& candidates, const std::vector<Blob>& blobs);

// Given the residual image, candidates and the residual noise. Drops, keeping the order, the
// bright candidates (13 x 13 peak above 20 sigma) whose half-maximum area exceeds twice the
// median area of the bright candidates with area 3 or more, when there are at least 10 of those.
void drop_wide_bright(const Image& residual, std::vector<Candidate>& candidates, float residual_sigma);

// Given the residual image and candidates. Returns each candidate's 17 x 17 box flux:
// 17^2 x the single-precision mean of the 17 single-precision column means.
std::vector<float> box_fluxes(const Image& residual, const std::vector<Candidate>& candidates);

// Given an image. Returns its largest pixel (minus infinity when it has none).
float max_pixel(const Image& image);

// Given three samples across a peak and a positive floor. Returns the vertex of the parabola
// through the logarithms of max(sample, floor), relative to the centre and clamped to [-1, 1];
// 0 when the parabola does not open downwards or the offset is not a finite number.
float log_parabola_offset(float before, float centre, float after, float floor);

}  // namespace vesquin
