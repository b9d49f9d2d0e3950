// A solved copy of the image as a new FITS file, the original left alone.
#pragma once

#include <string>

#include "fits/fits_image.h"
#include "platform/output_file.h"

namespace vesquin {

// Given the target path, the source image (still open) and the solution's WCS cards.
// A plain FITS source is copied byte for byte after its primary header, which becomes the
// image's cards less their WCS cards (the rule of the in-place update) followed by the new
// ones. A decoded source (compressed FITS, an extension, a picture) becomes a primary image
// of BITPIX -32 holding the decoded pixels (row 0 first), its cards less structural and WCS
// cards, then the new ones. Written through a temporary file, flushed and renamed. Returns
// false when the file could not be written (the target is then as it was).
bool write_new_fits(const std::string& path, const FitsImage& image, const FitsHeader& wcs, DiskLimit limit = {});

}  // namespace vesquin
