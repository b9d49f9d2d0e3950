// libFuzzer target: any bytes as a FITS file. The reader must either fail with a message or
// return an image whose every pixel can be read inside the buffer.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fits/fits_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const vesquin::FitsImage image = vesquin::parse_fits_image(data, size, "fuzz");
        volatile float sink = 0.0f;
        float sum = 0.0f;
        for (std::int64_t i = 0; i < image.pixels.plane_pixels; ++i) sum += image.pixels.pixel_value(i);
        sink = sum;
        (void)sink;
        if (image.width < 1 || image.height < 1 || image.pixels.data > data + size) __builtin_trap();
    } catch (const std::exception&) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
