// The annotated pictures of the vesquin program: the module's, loaded when first needed. A
// module that cannot be loaded is said on standard error, and the caller names the file as
// not written, as for a build without cairo.
#include <cstdio>
#include <stdexcept>

#include "library_module/library_calls.h"
#include "writers/annotated_png.h"

namespace vesquin {

namespace {

const LibraryCalls* calls_or_say(const std::string& path) {
    try {
        return &library_calls("drawing annotated pictures");
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
        return nullptr;
    }
}

}  // namespace

bool write_annotated_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                         const Solution& solution, const PictureOptions& options) {
    const LibraryCalls* calls = calls_or_say(path);
    return calls != nullptr && calls->write_annotated_png(path, image, x, y, matched, solution, options);
}

bool write_detections_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                          const std::vector<double>& y, const PictureOptions& options) {
    const LibraryCalls* calls = calls_or_say(path);
    return calls != nullptr && calls->write_detections_png(path, image, x, y, options);
}

}  // namespace vesquin
