// Test fixture: a whole file as bytes.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

namespace vesquin::test {

// Given a path. Returns the file's bytes, or "" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "";
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace vesquin::test
