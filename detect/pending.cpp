// Temporary bodies until detection lands; each fails honestly.
#include <stdexcept>

#include "detect/background.h"
#include "detect/binning.h"
#include "detect/parallel.h"
#include "detect/stars.h"

namespace vesquin {

int thread_count = 0;
void set_thread_count(int n) { thread_count = n > 0 ? n : 0; }
int available_workers() { return 1; }
void parallel_for(std::uint64_t n, std::uint64_t, const RangeBody& body) { if (n > 0) body(0, n); }
Image bin_image(const FitsImage&, int) { throw std::runtime_error("binning not built yet"); }
float median(std::vector<float>&) { throw std::logic_error("median not built yet"); }
double median(std::vector<double>&) { throw std::logic_error("median not built yet"); }
float robust_sigma(const std::vector<float>&) { throw std::logic_error("not built yet"); }
std::vector<float> sample_grid(const Image&, int) { throw std::logic_error("not built yet"); }
Image subtract_background(const Image&, int) { throw std::logic_error("not built yet"); }
Image gaussian_smooth(const Image&, double) { throw std::logic_error("not built yet"); }
std::vector<Blob> find_blobs(const Image&) { throw std::logic_error("not built yet"); }
StarList detect_stars(const Image&, int) { throw std::runtime_error("detection not built yet"); }
void refine_positions(const FitsImage&, StarList&) { throw std::runtime_error("refinement not built yet"); }

}  // namespace vesquin
