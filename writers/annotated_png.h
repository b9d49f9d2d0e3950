// A picture of the solution: the image, its stars, a sky grid, names, a compass, a title
// and a legend, as a PNG file; or, for a frame that did not solve, the image and its
// detections.
#pragma once

#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "solve/solution.h"
#include "writers/named_objects.h"

namespace vesquin {

// Colours of the drawing (8-bit RGB), so that a reader of the picture can find each layer.
// Lines and text are drawn without antialiasing, so these values are exact.
struct AnnotationColours {
    static constexpr unsigned char grid[3] = {0, 200, 255};
    static constexpr unsigned char detected[3] = {0, 255, 0};
    static constexpr unsigned char catalogue[3] = {255, 40, 40};
    static constexpr unsigned char names[3] = {255, 220, 0};
    static constexpr unsigned char north[3] = {255, 140, 0};
    static constexpr unsigned char east[3] = {200, 110, 255};
    static constexpr unsigned char text[3] = {255, 255, 255};
    static constexpr unsigned char halo[3] = {0, 0, 0};  // around every text and arrow
};

struct PictureOptions {
    // A colour filter mosaic: the picture sums whole 2 x 2 cells, so the colour sites never
    // show as a crosshatch.
    bool bayer_mosaic = false;
    // Where the names of bright stars and Messier objects are read (astronomical-almanac's
    // folder); "" or a folder without them: no names, and the legend says how to get them.
    std::string objects_folder = kNamedObjectsFolder;
};

// Given the target path, the source image, the detected stars (full-resolution pixels), the
// pairs of the final fit, the solution and the options. Draws the image binned by the
// smallest factor (even for a mosaic) that brings both sides to at most 2000 px, in grey with
// an asinh stretch whose black point is the sky background less its noise (row 0 at the top);
// a circle around each detected star, a square on each matched catalogue star where the model
// puts it, the RA/Dec grid with labels, the named objects in the field, north and east arrows
// at the top right, a title band over the top (centre, scale, field, rotation, matched stars,
// rms) and a legend at the bottom left. Texts have a dark halo. Written through a temporary
// file, flushed and renamed. Returns false when the picture could not be made or written.
bool write_annotated_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                         const Solution& solution, const PictureOptions& options = {});

// Given the target path, the source image, the detected stars and the options. The picture of
// a frame that did not solve: the image as above, a circle around each detected star, a title
// saying how many were found, and the legend. Returns false when not made or written.
bool write_detections_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                          const std::vector<double>& y, const PictureOptions& options = {});

}  // namespace vesquin
