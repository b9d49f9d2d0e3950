// In-place update of a FITS file's primary header.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// Rewrites the file at path with new_cards as its primary header and the data unchanged;
// the old file is replaced only by a complete, verified new one.
// Throws std::runtime_error with a message on failure; the original is then untouched.
void update_fits_header(const std::string& path, const FitsHeader& old_cards, const FitsHeader& new_cards);

}  // namespace vesquin
