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

// Where every column lies between cell centres: its lower cell, the upper one and the weight.
struct ColumnPositions {
    std::vector<std::int64_t> lower, upper;
    std::vector<double> weight;
};

ColumnPositions column_positions(const CellGrid& grid, std::int64_t cell, std::int64_t w) {
    ColumnPositions columns;
    columns.lower.resize(static_cast<std::size_t>(w));
    columns.upper.resize(static_cast<std::size_t>(w));
    columns.weight.resize(static_cast<std::size_t>(w));
    for (std::int64_t x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        cell_position(x, cell, grid.columns, columns.lower[i], columns.weight[i]);
        columns.upper[i] = std::min(columns.lower[i] + 1, grid.columns - 1);
    }
    return columns;
}

// Row r of cells interpolated along x to every column, in double.
void interpolate_row(const CellGrid& grid, const ColumnPositions& columns, std::int64_t r, std::vector<double>& out) {
    out.resize(columns.weight.size());
    for (std::size_t x = 0; x < out.size(); ++x) {
        const double tx = columns.weight[x];
        out[x] = (1.0 - tx) * grid.at(columns.lower[x], r) + tx * grid.at(columns.upper[x], r);
    }
}

}  // namespace

void subtract_local_background(Image& image, int cell_size) {
    if (image.width <= 0 || image.height <= 0) return;
    const std::int64_t cell = std::max(cell_size, 8);
    const CellGrid grid = cell_medians(image, cell);
    const std::int64_t w = image.width;
    const ColumnPositions columns = column_positions(grid, cell, w);
    parallel_for(static_cast<std::uint64_t>(image.height), 16, [&](std::uint64_t begin, std::uint64_t end) {
        // The image rows between the same two rows of cells read the same values along x:
        // each thread keeps the two it is between and makes them anew only when it moves on.
        std::vector<double> top, bottom;
        std::int64_t top_row = -1, bottom_row = -1;
        for (std::uint64_t yy = begin; yy < end; ++yy) {
            const std::int64_t y = static_cast<std::int64_t>(yy);
            std::int64_t r0 = 0;
            double ty = 0.0;
            cell_position(y, cell, grid.rows, r0, ty);
            const std::int64_t r1 = std::min(r0 + 1, grid.rows - 1);
            if (r0 != top_row) {
                if (r0 == bottom_row) {
                    top.swap(bottom);
                    std::swap(top_row, bottom_row);
                } else {
                    interpolate_row(grid, columns, r0, top);
                    top_row = r0;
                }
            }
            if (r1 != bottom_row) {
                interpolate_row(grid, columns, r1, bottom);
                bottom_row = r1;
            }
            float* row = &image.pixels[static_cast<std::size_t>(y * w)];
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(x);
                const double level = (1.0 - ty) * top[i] + ty * bottom[i];
                const float v = row[x];
                row[x] = std::isfinite(v) ? static_cast<float>(static_cast<double>(v) - level) : 0.0f;
                if (!std::isfinite(row[x])) row[x] = 0.0f;
            }
        }
    });
}

}  // namespace vesquin
