// Temporary bodies until the catalogue lands; each fails honestly.
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"

namespace vesquin {

void update_local_index(Catalogue&, LocalIndexState&, const SkyHint&, double) {
    throw std::runtime_error("local quad index not built yet");
}
std::size_t build_local_index(Catalogue&, const SkyHint&, double) {
    throw std::runtime_error("local quad index not built yet");
}

}  // namespace vesquin
