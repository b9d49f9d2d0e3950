#include "platform/broken_pipe.h"

namespace vesquin {

// Windows has no SIGPIPE: a write to a pipe whose reader went away already fails with an
// error and the process goes on.
void ignore_broken_pipe() {}

}  // namespace vesquin
