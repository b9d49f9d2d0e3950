// A working image plane of single-precision pixels, row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fits/fits_header.h"

namespace vesquin {

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> pixels;  // width * height values, row 0 first
    FitsHeader cards;           // a copy of the source's cards at factor 1 only

    float at(std::int64_t x, std::int64_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

}  // namespace vesquin
