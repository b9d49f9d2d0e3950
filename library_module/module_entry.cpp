// The one symbol vesquin-libraries.so shows: its table of entry points.
#include "base/parallel.h"
#include "formats/cfitsio_image.h"
#include "formats/picture_image.h"
#include "library_module/library_calls.h"

namespace {

// The fields are given by position, so they must stay in the order LibraryCalls declares them.
constexpr vesquin::LibraryCalls kCalls = {
    sizeof(vesquin::LibraryCalls),
    VESQUIN_VERSION,
    vesquin::set_thread_count,
    vesquin::read_cfitsio_image,
    vesquin::read_star_table,
    vesquin::read_tiff_image,
    vesquin::read_png_image,
    vesquin::read_jpeg_image,
    vesquin::write_annotated_png,
    vesquin::write_detections_png,
};

}  // namespace

// extern "C" keeps the name unmangled for the symbol lookup. The table is a static constant, so
// the pointer stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const vesquin::LibraryCalls* vesquin_library_calls() { return &kCalls; }
