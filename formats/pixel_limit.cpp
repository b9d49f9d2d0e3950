/*
 * Derives the pixel budget for a decoded image from the run's limit or from the file size, turns
 * an oversized declared size into a refusal message, and allocates the pixel buffer.
 * check_pixel_count wraps pixel_count_refusal, which calls allowed_pixels. allocate_pixels takes a
 * count that has already passed that check.
 */
#include "formats/pixel_limit.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace vesquin {

std::int64_t allowed_pixels(PixelLimit limit, std::uint64_t file_bytes) {
    if (limit.max_pixels > 0) return limit.max_pixels;
    // Divisions, so that a huge file size cannot wrap the product.
    const std::uint64_t by_size = file_bytes > static_cast<std::uint64_t>(kDefaultMaxPixels / kPixelsPerFileByte)
                                      ? static_cast<std::uint64_t>(kDefaultMaxPixels)
                                      : file_bytes * kPixelsPerFileByte;
    // A 100 000-byte file gives 3 200 000, which is below the floor, so 16 777 216 is allowed. A
    // 10 000 000-byte file gives 320 000 000. Files above 33 554 432 bytes get the 2^30 cap.
    return std::max(kPixelFloor, static_cast<std::int64_t>(by_size));
}

std::string pixel_count_refusal(std::int64_t width, std::int64_t height, std::int64_t planes, std::uint64_t file_bytes,
                                PixelLimit limit) {
    const std::int64_t allowed = allowed_pixels(limit, file_bytes);
    // Sizes below 1 give no refusal here. The PNG and JPEG readers reject them before this call.
    if (width < 1 || height < 1 || planes < 1) return "";
    // Compared by division: the product of hostile sizes may not fit 64 bits.
    if (width <= allowed / height && width * height <= allowed / planes) return "";
    // This is reached only when the limit is exceeded. For example, 5000 x 5000 against the floor:
    // 16 777 216 / 5000 = 3355, which is less than the width of 5000, so the size is refused.
    std::string declared = std::to_string(width) + " x " + std::to_string(height);
    if (planes > 1) declared += " x " + std::to_string(planes);
    return "the header declares " + declared + " pixels, more than the " + std::to_string(allowed) +
           " allowed for a file of " + std::to_string(file_bytes) + " bytes (--max-pixels raises the limit)";
}

void check_pixel_count(const std::string& path, std::int64_t width, std::int64_t height, std::int64_t planes,
                       std::uint64_t file_bytes, PixelLimit limit) {
    const std::string refusal = pixel_count_refusal(width, height, planes, file_bytes, limit);
    if (!refusal.empty()) throw std::runtime_error(path + ": " + refusal);
}

std::vector<float> allocate_pixels(const std::string& path, std::int64_t count) {
    try {
        // An exhausted allocation and a size the vector cannot hold both end in the same "not
        // enough memory" message.
        return std::vector<float>(static_cast<std::size_t>(count), 0.0f);
    } catch (const std::bad_alloc&) {
        throw std::runtime_error(path + ": not enough memory for " + std::to_string(count) + " pixels");
    } catch (const std::length_error&) {
        throw std::runtime_error(path + ": not enough memory for " + std::to_string(count) + " pixels");
    }
}

}  // namespace vesquin
