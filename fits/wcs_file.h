// The header-only .wcs file and safe replacement of files.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// Writes bytes to a temporary file beside the target (unique to this process, created
// exclusively), flushes it to disk and renames it over the target only when complete.
// Returns true when the target now holds exactly those bytes; no temporary is left.
bool write_file_atomically(const std::string& path, const std::string& bytes);

// The .wcs file: the image's header cards (less the excluded ones) and the WCS cards.
bool write_wcs_file(const std::string& path, const FitsHeader& wcs, const FitsHeader& image_header);

}  // namespace vesquin
