// The fuzz targets of the image readers: the readers take a path, so each input is written
// to one private file first (in /dev/shm when there is one, so that nothing touches a disk).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fits/fits_image.h"

namespace vesquin::fuzz {

// The private file, removed when the process ends normally.
struct InputFile {
    std::string path = (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
                       "/vesquin-fuzz-" + std::to_string(getpid());
    ~InputFile() { std::remove(path.c_str()); }
};

// Given the input bytes. Returns the path of a file holding exactly them (the same path on
// every call of this process).
inline const std::string& input_file(const std::uint8_t* data, std::size_t size) {
    static const InputFile file;
    const std::string& path = file.path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    return path;
}

// Every pixel of an image that was read must be readable; its size must be sane.
inline void touch_pixels(const FitsImage& image) {
    if (image.width < 1 || image.height < 1) std::abort();
    const std::int64_t count = image.pixels.plane_pixels;
    if (count != static_cast<std::int64_t>(image.width) * image.height) std::abort();
    volatile float sum = 0.0f;
    for (std::int64_t i = 0; i < count; ++i) sum = sum + image.pixels.pixel_value(i);
    (void)sum;
}

}  // namespace vesquin::fuzz
