// File-system paths from and to the program's UTF-8 strings. std::filesystem::path reads a
// narrow string in the system's 8-bit code page on Windows; these go through UTF-8 on
// every system.
#pragma once

#include <filesystem>
#include <string>

namespace vesquin {

inline std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vesquin
