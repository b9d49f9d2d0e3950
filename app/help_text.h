// What `vesquin --help` and `vesquin --version` print on standard output.
#pragma once

#include <string>

namespace vesquin {

// Both command lines with their options, the exit codes and where the catalogue is looked for.
std::string help_text();

// "vesquin VERSION\n".
std::string version_text();

}  // namespace vesquin
