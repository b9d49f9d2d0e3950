// The header-only .wcs file and safe replacement of files.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "platform/output_file.h"

namespace vesquin {

// Given a target path and its new content. Writes the bytes to a temporary file beside
// the target (unique to this process, created exclusively), flushes it to the disk,
// reads it back, and only then renames it over the target and flushes the folder. A
// target that is write-protected (is_write_protected) is refused before anything is
// written; temporary files of killed earlier writers of the target are removed first.
// Returns true when the target now holds exactly those bytes; false otherwise, with the
// target as it was and the temporary file removed. `limit` is a test hook (a full disk).
bool write_file_atomically(const std::string& path, const std::string& bytes, DiskLimit limit = {});

// Given the target path, the WCS cards and the image's header. Writes a FITS file without
// data: SIMPLE, BITPIX = 8, NAXIS = 0, EXTEND, the image's cards less those excluded from a
// .wcs file, the WCS cards, END, blank-padded to 2880-byte blocks. Returns false when the
// file could not be written (see write_file_atomically).
bool write_wcs_file(const std::string& path, const FitsHeader& wcs, const FitsHeader& image_header,
                    DiskLimit limit = {});

}  // namespace vesquin
