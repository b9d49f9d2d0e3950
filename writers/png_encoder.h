// PNG encoding tuned for speed: a picture of a noisy sky does not compress well anyway.
#pragma once

#include <string>

namespace vesquin {

// Given the pixels of a cairo RGB24 surface (32-bit words 0x00RRGGBB in host order, `stride`
// bytes per row) and its size. Returns the PNG file's bytes (8-bit RGB, zlib level 1, no
// filter), or "" when libpng fails.
std::string encode_png_rgb(const unsigned char* pixels, int width, int height, int stride);

}  // namespace vesquin
