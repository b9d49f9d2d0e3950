// Temporary bodies until detection lands; each fails honestly.
#include <stdexcept>

#include "detect/background.h"
#include "detect/binning.h"
#include "detect/parallel.h"
#include "detect/stars.h"

namespace vesquin {

// Each of these throws instead of returning, so callers get an exception, never a result;
// find_blobs throws logic_error, the other three runtime_error.
Image bin_image(const FitsImage&, int) { throw std::runtime_error("binning not built yet"); }
std::vector<Blob> find_blobs(const Image&) { throw std::logic_error("not built yet"); }
StarList detect_stars(const Image&, int) { throw std::runtime_error("detection not built yet"); }
void refine_positions(const FitsImage&, StarList&) { throw std::runtime_error("refinement not built yet"); }

}  // namespace vesquin
