#include "formats/read_image.h"

#include "formats/cfitsio_image.h"
#include "formats/image_kind.h"
#include "formats/picture_image.h"
#include "platform/mapped_file.h"

namespace vesquin {

namespace {

// A FITS file goes the mapped way unless its primary HDU is empty: only then is the file
// mapped twice (once here, briefly).
bool image_in_extension(const std::string& path) {
    try {
        const MappedFile file = MappedFile::open(path);
        return primary_hdu_is_empty(file.data(), file.size());
    } catch (const std::exception&) {
        return false;  // read_fits_image reports it
    }
}

}  // namespace

FitsImage read_image(const std::string& path, PixelLimit limit) {
    switch (sniff_image_kind(path)) {
        case ImageKind::gzip: return read_cfitsio_image(path, true, limit);
        case ImageKind::tiff: return read_tiff_image(path, limit);
        case ImageKind::png: return read_png_image(path, limit);
        case ImageKind::jpeg: return read_jpeg_image(path, limit);
        case ImageKind::fits:
            if (image_in_extension(path)) return read_cfitsio_image(path, false, limit);
            return read_fits_image(path);
        case ImageKind::other: break;
    }
    return read_fits_image(path);
}

std::string in_place_update_refusal(const FitsImage& image, const std::string& path) {
    if (image.source_kind.empty()) return "";
    return path + ": cannot update the header in place (" + image.source_kind +
           "); use --new-fits to write a solved copy";
}

}  // namespace vesquin
