// The annotated picture of a build without cairo (the Windows build): refused with a message
// on standard error; the caller then names the file as not written.
#include <cstdio>

#include "writers/annotated_png.h"

namespace vesquin {

namespace {

bool refuse(const std::string& path) {
    std::fprintf(stderr, "%s: annotated pictures are not supported by this build (no cairo)\n", path.c_str());
    return false;
}

}  // namespace

bool write_annotated_png(const std::string& path, const FitsImage&, const std::vector<double>&,
                         const std::vector<double>&, const std::vector<MatchedStar>&, const Solution&,
                         const PictureOptions&) {
    return refuse(path);
}

bool write_detections_png(const std::string& path, const FitsImage&, const std::vector<double>&,
                          const std::vector<double>&, const PictureOptions&) {
    return refuse(path);
}

}  // namespace vesquin
