// Temporary bodies until the WCS export lands; each fails honestly.
#include <stdexcept>

#include "solve/tan_sip.h"

namespace vesquin {

TanSipWcs export_tan_sip(const Solution&, int, int, int) { throw std::runtime_error("WCS export not built yet"); }
CentreWcs centre_wcs(const Solution&, int, int) { throw std::runtime_error("WCS export not built yet"); }

}  // namespace vesquin
