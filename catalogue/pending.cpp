// Temporary bodies until the catalogue lands; each fails honestly.
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"

namespace vesquin {

SkyPosition Catalogue::star_position(std::uint32_t) const { throw std::logic_error("catalogue not built yet"); }
std::uint16_t Catalogue::mag(std::uint32_t) const { throw std::logic_error("catalogue not built yet"); }
std::vector<std::uint32_t> Catalogue::cone_query(double, double, double) const {
    throw std::logic_error("catalogue not built yet");
}
void Catalogue::find_quads(const QuadCode&, double, std::vector<std::array<std::uint32_t, 4>>&) const {
    throw std::logic_error("catalogue not built yet");
}
Catalogue open_catalogue(const std::string&, double) { throw std::runtime_error("catalogue reader not built yet"); }
void update_local_index(Catalogue&, LocalIndexState&, const SkyHint&, double) {
    throw std::runtime_error("local quad index not built yet");
}
std::size_t build_local_index(Catalogue&, const SkyHint&, double) {
    throw std::runtime_error("local quad index not built yet");
}

}  // namespace vesquin
