// A picture of the solution: the image, its stars and a sky grid, as a PNG file.
#pragma once

#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "solve/solution.h"

namespace vesquin {

// Colours of the drawing (8-bit RGB), so that a reader of the picture can find each layer.
struct AnnotationColours {
    static constexpr unsigned char grid[3] = {0, 200, 255};
    static constexpr unsigned char detected[3] = {0, 255, 0};
    static constexpr unsigned char catalogue[3] = {255, 40, 40};
};

// Given the target path, the source image, the detected stars (full-resolution pixels), the
// pairs of the final fit and the solution. Draws the image binned by the smallest factor that
// brings both sides to at most 2000 px, stretched (square root between the median and the
// 99.8th percentile) in grey, row 0 at the top; a circle around each detected star, a square
// on each matched catalogue star where the model puts it, and the RA/Dec grid with labels.
// Written through a temporary file, flushed and renamed. Returns false when the picture
// could not be made or written.
bool write_annotated_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                         const Solution& solution);

// Given the target path, the source image and the detected stars. The picture of a frame
// that did not solve: the image as above with a circle around each detected star and a
// title saying how many were found. Returns false when not made or written.
bool write_detections_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                          const std::vector<double>& y);

}  // namespace vesquin
