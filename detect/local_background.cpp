// Local background: cell medians, bilinear interpolation.
#include "detect/local_background.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/median.h"
#include "base/parallel.h"

namespace vesquin {

namespace {

struct CellGrid {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::vector<float> level;

    float at(std::int64_t c, std::int64_t r) const { return level[static_cast<std::size_t>(r * columns + c)]; }
};

CellGrid cell_medians(const Image& image, std::int64_t cell) {
    CellGrid grid;
    grid.columns = (image.width + cell - 1) / cell;
    grid.rows = (image.height + cell - 1) / cell;
    grid.level.assign(static_cast<std::size_t>(grid.columns * grid.rows), 0.0f);
    parallel_for(static_cast<std::uint64_t>(grid.rows), 1, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<float> values;
        for (std::uint64_t r = begin; r < end; ++r)
            for (std::int64_t c = 0; c < grid.columns; ++c) {
                values.clear();
                const std::int64_t y1 = std::min<std::int64_t>(image.height, (static_cast<std::int64_t>(r) + 1) * cell);
                const std::int64_t x1 = std::min<std::int64_t>(image.width, (c + 1) * cell);
                // Every fourth pixel of each row, shifted by one from row to row: a quarter of
                // the work, and every site of a colour mosaic still counts.
                for (std::int64_t y = static_cast<std::int64_t>(r) * cell; y < y1; ++y)
                    for (std::int64_t x = c * cell + y % 4; x < x1; x += 4) {
                        const float v = image.at(x, y);
                        if (std::isfinite(v)) values.push_back(v);
                    }
                if (values.empty()) grid.level[static_cast<std::size_t>(static_cast<std::int64_t>(r) * grid.columns + c)] = 0.0f;
                else grid.level[static_cast<std::size_t>(static_cast<std::int64_t>(r) * grid.columns + c)] = median(values);
            }
    });
    return grid;
}

// Position of pixel p between cell centres: the lower cell and the weight of the upper one.
void cell_position(std::int64_t p, std::int64_t cell, std::int64_t cells, std::int64_t& lower, double& t) {
    const double u = (static_cast<double>(p) + 0.5) / static_cast<double>(cell) - 0.5;
    if (u <= 0.0) {
        lower = 0;
        t = 0.0;
        return;
    }
    if (u >= static_cast<double>(cells - 1)) {
        lower = cells - 1;
        t = 0.0;
        return;
    }
    lower = static_cast<std::int64_t>(u);
    t = u - static_cast<double>(lower);
}

}  // namespace

void subtract_local_background(Image& image, int cell_size) {
    if (image.width <= 0 || image.height <= 0) return;
    const std::int64_t cell = std::max(cell_size, 8);
    const CellGrid grid = cell_medians(image, cell);
    const std::int64_t w = image.width;
    parallel_for(static_cast<std::uint64_t>(image.height), 16, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t yy = begin; yy < end; ++yy) {
            const std::int64_t y = static_cast<std::int64_t>(yy);
            std::int64_t r0 = 0;
            double ty = 0.0;
            cell_position(y, cell, grid.rows, r0, ty);
            const std::int64_t r1 = std::min(r0 + 1, grid.rows - 1);
            float* row = &image.pixels[static_cast<std::size_t>(y * w)];
            for (std::int64_t x = 0; x < w; ++x) {
                std::int64_t c0 = 0;
                double tx = 0.0;
                cell_position(x, cell, grid.columns, c0, tx);
                const std::int64_t c1 = std::min(c0 + 1, grid.columns - 1);
                const double top = (1.0 - tx) * grid.at(c0, r0) + tx * grid.at(c1, r0);
                const double bottom = (1.0 - tx) * grid.at(c0, r1) + tx * grid.at(c1, r1);
                const double level = (1.0 - ty) * top + ty * bottom;
                const float v = row[x];
                row[x] = std::isfinite(v) ? static_cast<float>(static_cast<double>(v) - level) : 0.0f;
                if (!std::isfinite(row[x])) row[x] = 0.0f;
            }
        }
    });
}

}  // namespace vesquin
