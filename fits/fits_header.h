// The ordered 80-character cards of a FITS header, without the END card.
#pragma once

#include <string>
#include <vector>

namespace vesquin {

// Each card is exactly 80 characters, copied byte for byte from the file.
using FitsHeader = std::vector<std::string>;

}  // namespace vesquin
