// The detected stars: blobs first (largest first), then point sources by falling flux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesquin {

// Parallel arrays: 0-based column and row with integer values at pixel centres, and a
// flag that is 1 for the centroid of a bright region and 0 for a point source.
struct StarList {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::uint8_t> blob;

    std::size_t size() const { return x.size(); }
    void add(double px, double py, std::uint8_t is_blob) {
        x.push_back(px);
        y.push_back(py);
        blob.push_back(is_blob);
    }
};

}  // namespace vesquin
