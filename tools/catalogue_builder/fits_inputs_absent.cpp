// The FITS star sources of a build without cfitsio (the Windows build): star tables and
// astrometry.net index files are refused with a message that says what to do instead.
#include <stdexcept>

#include "tools/catalogue_builder/fits_table_stars.h"
#include "tools/catalogue_builder/index_stars.h"

namespace vesquin {

namespace {

[[noreturn]] void refuse(const std::string& path) {
    throw std::runtime_error(path + ": FITS star tables and index files are not supported by this build (no cfitsio); "
                             "build the catalogue on Linux or from CSV star lists");
}

}  // namespace

bool is_index_path(const std::string& path) { refuse(path); }

std::vector<std::string> index_magnitude_columns(int) { return {}; }

IndexFileInfo read_index_stars(const std::string& path, const ColumnMap&, StarSink&,
                               const std::function<void(double)>&) {
    refuse(path);
}

std::string read_fits_table_stars(const std::string& path, const ColumnMap&, StarSink&,
                                  const std::function<void(double)>&) {
    refuse(path);
}

}  // namespace vesquin
