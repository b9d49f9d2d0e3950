// In-place update of a FITS file's primary header.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "platform/output_file.h"

namespace vesquin {

// Given the image path (a symbolic link is followed), the cards the reader kept when the
// image was read, and the new cards. Rewrites the file with new_cards as its primary header
// and every byte after the old header unchanged: a complete copy is written beside the
// file, flushed to the disk, compared with the original, given the original's mode and
// owner, and renamed over it. The image must not be mapped or open during the call.
// Throws std::runtime_error with PATH + ": header is not the one that was read" (the file
// changed since it was read), PATH + ": cannot replace the file: " + the system's text
// (read-only image, failed rename), or PATH + ": cannot replace the file" (the copy could not
// be written or verified); the image is then untouched and no temporary file is left.
// `limit` is a test hook (a full disk).
void update_fits_header(const std::string& path, const FitsHeader& old_cards, const FitsHeader& new_cards,
                        DiskLimit limit = {});

}  // namespace vesquin
