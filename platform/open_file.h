// Opening files as C streams by their UTF-8 paths.
#pragma once

#include <cstdio>
#include <string>

namespace vesquin {

// Given a UTF-8 path and an fopen mode ("rb", "wb", "r", "w", "a", with "+" and, for a file
// that must not exist yet, "x"). Returns the open stream, or nullptr with errno set. On
// Windows the path reaches the system as UTF-16 (non-ASCII names, long paths) and the file
// may be renamed or replaced by others while it is open, as on POSIX; text modes are binary
// there too, so that text files end their lines in a line feed alone on every system.
std::FILE* open_file(const std::string& path, const char* mode);

}  // namespace vesquin
