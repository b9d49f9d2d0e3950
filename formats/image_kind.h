// What kind of image a file holds, told by its first bytes rather than by its name.
#pragma once

#include <string>

namespace vesquin {

enum class ImageKind {
    fits,   // "SIMPLE  =": FITS, perhaps with the image in an extension or tile-compressed
    gzip,   // gzip-compressed (a .fits.gz; cfitsio decompresses it)
    tiff,
    png,
    jpeg,
    other,  // left to the plain FITS reader, whose messages then say what is wrong
};

// Given a path. Returns the kind from the file's first bytes; a file that cannot be opened
// or is shorter than a signature is `other`. Does not throw.
ImageKind sniff_image_kind(const std::string& path);

// Given a FITS file already mapped (bytes and size). Returns true when its primary header is
// complete and declares no data (NAXIS = 0) and more bytes follow it: the image, if any, is
// in an extension, as in tile-compressed files and many pipelines' products.
bool primary_hdu_is_empty(const unsigned char* bytes, unsigned long long size);

}  // namespace vesquin
