/*
 * Ignores SIGPIPE, so writes to a closed pipe return an error.
 */
#include "platform/broken_pipe.h"

#include <csignal>

namespace vesquin {

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace vesquin
