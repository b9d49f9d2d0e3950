// The working image: B x B blocks of source pixels summed, or a plain conversion at B <= 1.
#include "detect/binning.h"

#include <algorithm>

#include "base/parallel.h"
#include "platform/memory_advice.h"

namespace vesquin {

namespace {

// Sizes a fresh working plane to `count` zeros. A plane is megabytes written at once, so it
// is asked to be backed by huge pages before the first write.
void size_plane(std::vector<float>& pixels, std::size_t count) {
    pixels.reserve(count);
    prefer_huge_pages(pixels.data(), count * sizeof(float));
    pixels.resize(count);
}

Image convert(const FitsImage& source) {
    Image image;
    image.width = source.width;
    image.height = source.height;
    image.cards = source.cards;
    const std::size_t n = static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height);
    size_plane(image.pixels, n);
    // A mapped single-plane file is converted in slices, each slice's file pages let go once
    // read: the file's pages and the working image are never resident together in full.
    const FitsPixels& px = source.pixels;
    const bool mapped = px.decoded.empty() && px.planes == 1 && !px.file.empty();
    const std::size_t slice = mapped ? std::size_t{1} << 24 : std::max<std::size_t>(n, 1);
    for (std::size_t first = 0; first < n; first += slice) {
        const std::size_t last = std::min(n, first + slice);
        parallel_for(last - first, 262144, [&](std::uint64_t begin, std::uint64_t end) {
            px.values(static_cast<std::int64_t>(first + begin), static_cast<std::int64_t>(end - begin),
                      &image.pixels[first + begin]);
        });
        if (mapped) {
            const std::uint64_t bytes = static_cast<std::uint64_t>(px.bytes_per_pixel);
            px.file.release_pages(static_cast<std::uint64_t>(px.data - px.view) + first * bytes, (last - first) * bytes);
        }
    }
    return image;
}

}  // namespace

Image bin_image(const FitsImage& source, int factor) {
    if (factor <= 1) return convert(source);
    const std::int64_t b = factor;
    const std::int64_t w = source.width;
    Image image;
    image.width = static_cast<std::int32_t>(w / b);
    image.height = static_cast<std::int32_t>(source.height / b);
    const std::int64_t out_w = image.width;
    size_plane(image.pixels, static_cast<std::size_t>(out_w) * static_cast<std::size_t>(image.height));
    if (image.pixels.empty()) return image;  // a factor beyond the width or height
    // Each output row reads its own B source rows once, straight from the mapped file; the
    // sum of a block runs row by row, left to right, in single precision.
    parallel_for(static_cast<std::uint64_t>(image.height), 16, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<float> row(static_cast<std::size_t>(out_w * b));  // the used part of one source row
        for (std::uint64_t r = begin; r < end; ++r) {
            float* out = &image.pixels[r * static_cast<std::size_t>(out_w)];
            for (std::int64_t j = static_cast<std::int64_t>(r) * b; j < static_cast<std::int64_t>(r + 1) * b; ++j) {
                source.pixels.values(j * w, out_w * b, row.data());
                for (std::int64_t c = 0; c < out_w; ++c) {
                    float sum = out[c];
                    for (std::int64_t k = c * b; k < c * b + b; ++k) sum += row[static_cast<std::size_t>(k)];
                    out[c] = sum;
                }
            }
        }
    });
    return image;
}

}  // namespace vesquin
