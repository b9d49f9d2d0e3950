// A gzip-compressed file unfolded into memory, within a bound on its size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vesquin {

// Given a path, the most bytes the data may unfold to, and a function that is shown the bytes
// unfolded so far after each step and returns how many of them are needed (the rest are
// checked but not kept; it may throw to stop). Returns the needed bytes. Throws
// std::runtime_error with a reason (without the path): "truncated gzip file (zlib's reason)", "damaged gzip data (zlib's reason)",
// "gzip data that unfold to more than N bytes".
std::vector<unsigned char> gunzip_file(const std::string& path, std::uint64_t max_bytes,
                                       const std::function<std::uint64_t(const std::vector<unsigned char>&)>& needed);

}  // namespace vesquin
