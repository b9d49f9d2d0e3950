/*
 * Passes the UTF-8 path straight to fopen, since POSIX takes bytes.
 */
#include "platform/open_file.h"

namespace vesquin {

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace vesquin
