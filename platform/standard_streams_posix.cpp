#include "platform/standard_streams.h"

namespace vesquin {

// POSIX streams pass bytes as they are.
void plain_standard_streams() {}

}  // namespace vesquin
