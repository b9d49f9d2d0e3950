// Temporary bodies until the FITS reader lands; each fails honestly.
#include <stdexcept>

#include "fits/fits_image.h"

namespace vesquin {

float FitsPixels::pixel_value(std::int64_t) const { throw std::logic_error("FITS reader not built yet"); }
FitsImage read_fits_image(const std::string&) { throw std::runtime_error("FITS reader not built yet"); }
bool parse_fits_number(const std::string&, double&) { return false; }

}  // namespace vesquin
