// libFuzzer target: any bytes as a FITS file whose image is in an extension or tile-compressed
// (the checks of every header unit and tile, then cfitsio's decoders on what passed them).
#include <exception>

#include "formats/cfitsio_image.h"
#include "fuzz/reader_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        vesquin::fuzz::touch_pixels(vesquin::read_cfitsio_image(vesquin::fuzz::input_file(data, size), false, {}));
    } catch (const std::exception&) {
        // A clear failure is the expected outcome for most inputs.
    }
    return 0;
}
