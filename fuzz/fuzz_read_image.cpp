// libFuzzer target: any bytes through the dispatching reader, as the program reads its image:
// told by the first bytes, gzip unfolded, then the reader of that kind.
#include <exception>

#include "formats/read_image.h"
#include "fuzz/reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vesquin::fuzz::touch_pixels(vesquin::read_image(vesquin::fuzz::input_file(data, size)));
    } catch (const std::exception&) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
