// libFuzzer target: any bytes as a JPEG file. The reader must fail with a message or return
// an image whose every pixel can be read; libFuzzer's memory and time limits catch a file that
// makes it allocate or work beyond its pixel limit.
#include <exception>

#include "formats/picture_image.h"
#include "fuzz/reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vesquin::fuzz::touch_pixels(vesquin::read_jpeg_image(vesquin::fuzz::input_file(data, size), {}));
    } catch (const std::exception&) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
