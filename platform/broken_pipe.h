// The process's answer to a reader of its standard output that went away.
#pragma once

namespace vesquin {

// Makes writes to a closed pipe fail with an error instead of ending the process, so that
// a run whose output is cut short (`| head -n 1`) still writes its files and keeps its
// exit code. Call once at process start. Does not fail.
void ignore_broken_pipe();

}  // namespace vesquin
