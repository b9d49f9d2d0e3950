// The cfitsio readers of the vesquin program: the module's, loaded when first needed.
#include "formats/cfitsio_image.h"
#include "formats/star_table.h"
#include "library_module/library_calls.h"

namespace vesquin {

FitsImage read_cfitsio_image(const std::string& path, bool gzip, PixelLimit limit) {
    const char* what = gzip ? "reading gzip-compressed FITS" : "reading compressed FITS or FITS extensions";
    return library_calls_for_file(path, what).read_cfitsio_image(path, gzip, limit);
}

StarTable read_star_table(const std::string& path) {
    return library_calls_for_file(path, "reading FITS tables").read_star_table(path);
}

}  // namespace vesquin
