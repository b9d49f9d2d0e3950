// Pixel arrays wrapped as FITS bytes: every element type reads back through the FITS reader
// with its exact values.
#include "fits/array_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "fits/fits_image.h"

namespace vesquin {
namespace {

// Wraps the values as FITS bytes, parses them from memory and returns each decoded pixel in index
// order. The size check holds the output to whole 2880-byte FITS blocks.
template <typename T>
std::vector<float> round_trip(const std::vector<T>& values, int width, int height, ArrayType type) {
    const std::vector<unsigned char> bytes = array_fits_bytes(values.data(), width, height, type);
    EXPECT_EQ(bytes.size() % 2880, 0u);
    const FitsImage image = parse_fits_image(bytes.data(), bytes.size(), "array");
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = image.pixels.pixel_value(static_cast<std::int64_t>(i));
    return out;
}

template <typename T>
void expect_exact(const std::vector<T>& values, ArrayType type) {
    // A 3 x 2 image, so each call takes exactly six values.
    const std::vector<float> read = round_trip(values, 3, 2, type);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read[i], static_cast<float>(values[i])) << i;
}

TEST(ArrayImage, EveryElementTypeReadsBackExactly) {
    // Each list holds the type's extremes and the values around its sign or midpoint boundary. For
    // i32, 16777216 is 2^24, the largest point up to which float holds every integer exactly.
    expect_exact<std::uint8_t>({0, 1, 127, 128, 254, 255}, ArrayType::u8);
    expect_exact<std::uint16_t>({0, 1, 32767, 32768, 40000, 65535}, ArrayType::u16);
    expect_exact<std::int16_t>({-32768, -1, 0, 1, 1000, 32767}, ArrayType::i16);
    expect_exact<std::int32_t>({-2000000, -1, 0, 1, 65536, 16777216}, ArrayType::i32);
    expect_exact<float>({-1.5f, 0.0f, 0.25f, 1e30f, -3e-20f, 65535.0f}, ArrayType::f32);
    // Doubles are compared after conversion to float, so 1e30 and -3e-20 only need to survive that
    // rounding.
    expect_exact<double>({-1.5, 0.0, 0.25, 1e30, -3e-20, 65535.0}, ArrayType::f64);
}

TEST(ArrayImage, NonFiniteFloatsPassThroughAsTheReaderDecodesThem) {
    const std::vector<float> values{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    1.0f, 2.0f, 3.0f, 4.0f};
    const std::vector<float> read = round_trip(values, 2, 3, ArrayType::f32);
    // A NaN never compares equal, so it is checked with isnan; infinity can be compared directly.
    EXPECT_TRUE(std::isnan(read[0]));
    EXPECT_EQ(read[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(read[5], 4.0f);
}

TEST(ArrayImage, RowZeroComesFirst) {
    // 2 x 3: a pixel's index is y * width + x, as in the FITS file.
    const std::vector<std::uint16_t> values{10, 11, 20, 21, 30, 31};
    const std::vector<float> read = round_trip(values, 2, 3, ArrayType::u16);
    // Index 2 reads 20, the first pixel of the second row.
    EXPECT_EQ(read, (std::vector<float>{10, 11, 20, 21, 30, 31}));
}

TEST(ArrayImage, RefusesEmptySizes) {
    const std::uint8_t pixel = 0;
    // A zero width and a negative height both throw before any bytes are produced.
    EXPECT_THROW(array_fits_bytes(&pixel, 0, 1, ArrayType::u8), std::invalid_argument);
    EXPECT_THROW(array_fits_bytes(&pixel, 1, -1, ArrayType::u8), std::invalid_argument);
}

}  // namespace
}  // namespace vesquin
