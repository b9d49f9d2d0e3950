// How many pixels a decoded image may have, checked against what its header declares before
// anything of that size is allocated, so that a small file cannot make the reader take
// gigabytes of memory or minutes of decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin {

// The limit a run sets. max_pixels 0 takes the default rule of allowed_pixels.
struct PixelLimit {
    std::int64_t max_pixels = 0;
};

// Any file may declare this many pixels (4096 x 4096): small pictures are never refused.
constexpr std::int64_t kPixelFloor = std::int64_t{1} << 24;
// Beyond the floor, pixels per byte of the file. Star fields hold noise, which no codec packs
// below a few bits a pixel; 32 pixels a byte (a quarter of a bit each) is far beyond any sky
// frame and bounds what a crafted file that packs a blank image can unfold to.
constexpr std::int64_t kPixelsPerFileByte = 32;
// Never more than this without an explicit limit (a 4 GiB plane of floats).
constexpr std::int64_t kDefaultMaxPixels = std::int64_t{1} << 30;

// Given the limit and the size of the file as stored (compressed, when it is). Returns the
// largest pixel count (width x height x planes) a reader may decode: max_pixels when it is
// above 0, else the larger of kPixelFloor and kPixelsPerFileByte x file_bytes, at most
// kDefaultMaxPixels.
std::int64_t allowed_pixels(PixelLimit limit, std::uint64_t file_bytes);

// Given the declared width, height and plane count (any values, also negative or huge ones),
// the file size and the limit. Returns "" when the count is within allowed_pixels, else the
// reason "the header declares W x H pixels, more than the N allowed for a file of B bytes
// (--max-pixels raises the limit)". Sizes below 1 are the caller's to refuse.
std::string pixel_count_refusal(std::int64_t width, std::int64_t height, std::int64_t planes, std::uint64_t file_bytes,
                                PixelLimit limit);

// The same with the path: throws std::runtime_error(PATH + ": " + reason) when refused.
void check_pixel_count(const std::string& path, std::int64_t width, std::int64_t height, std::int64_t planes,
                       std::uint64_t file_bytes, PixelLimit limit);

// Given the path and a pixel count already checked. Returns that many zero pixels; throws
// std::runtime_error with PATH + ": not enough memory for N pixels" when they cannot be had.
std::vector<float> allocate_pixels(const std::string& path, std::int64_t count);

}  // namespace vesquin
