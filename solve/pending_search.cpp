// Temporary bodies until the search and the strategy land; each fails honestly.
#include <stdexcept>

#include "solve/search.h"
#include "solve/strategy.h"

namespace vesquin {

Solution solve_attempt(SolveContext&, const SkyHint&, bool) { throw std::runtime_error("solver not built yet"); }
Solution scale_sweep(SolveContext&, double, double, const SkyHint&) { throw std::runtime_error("solver not built yet"); }
Solution search_quads(const Catalogue&, const std::vector<double>&, const std::vector<double>&, int, int, double,
                      double, int, const SkyHint&) {
    throw std::runtime_error("solver not built yet");
}
double binomial_tail_log10(int, int, double) { throw std::logic_error("solver not built yet"); }

}  // namespace vesquin
