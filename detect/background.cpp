// Background subtraction: cell medians on a coarse grid, stretched over the whole image and
// interpolated bilinearly.
#include <algorithm>
#include <cmath>
#include <limits>

#include "detect/background.h"
#include "base/parallel.h"

namespace vesquin {

namespace {

struct Grid {
    std::int64_t nx = 0;
    std::int64_t ny = 0;
    std::int64_t cell = 0;
    std::vector<float> values;  // nx * ny cell medians, row after row
};

// Median of the finite pixels of every cell, NaN for a cell without any.
void measure_cells(const Image& image, Grid& grid) {
    const std::int64_t c = grid.cell;
    grid.values.assign(static_cast<std::size_t>(grid.nx * grid.ny), 0.0f);
    parallel_for(grid.values.size(), 4, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<float> pixels;
        pixels.reserve(static_cast<std::size_t>(c * c));
        for (std::uint64_t cell = begin; cell < end; ++cell) {
            const std::int64_t i = static_cast<std::int64_t>(cell) % grid.nx;
            const std::int64_t j = static_cast<std::int64_t>(cell) / grid.nx;
            pixels.clear();
            for (std::int64_t y = j * c; y < j * c + c; ++y) {
                const float* row = &image.pixels[static_cast<std::size_t>(y * image.width + i * c)];
                for (std::int64_t x = 0; x < c; ++x)
                    if (std::isfinite(row[x])) pixels.push_back(row[x]);
            }
            grid.values[cell] = pixels.empty() ? std::numeric_limits<float>::quiet_NaN() : median(pixels);
        }
    });
}

// Cells without a finite value take the median of the finite ones, or 0 if there are none.
void repair_cells(Grid& grid) {
    std::vector<float> finite;
    for (float v : grid.values)
        if (std::isfinite(v)) finite.push_back(v);
    if (finite.size() == grid.values.size()) return;
    const float fill = finite.empty() ? 0.0f : median(finite);
    for (float& v : grid.values)
        if (!std::isfinite(v)) v = fill;
}

// Interpolation position along one axis of n pixels over a grid of cells cells: the first
// cell value sits at pixel 0 and the last at pixel n-1.
struct Axis {
    std::vector<std::int64_t> i0, i1;
    std::vector<double> f;
};

Axis stretch_axis(std::int64_t n, std::int64_t cells) {
    Axis axis;
    axis.i0.resize(static_cast<std::size_t>(n));
    axis.i1.resize(static_cast<std::size_t>(n));
    axis.f.resize(static_cast<std::size_t>(n));
    for (std::int64_t p = 0; p < n; ++p) {
        const double g = n < 2 ? 0.0 : static_cast<double>((cells - 1) * p) / static_cast<double>(n - 1);
        const std::int64_t i = std::min(cells - 1, static_cast<std::int64_t>(std::floor(g)));
        axis.i0[static_cast<std::size_t>(p)] = i;
        axis.i1[static_cast<std::size_t>(p)] = std::min(cells - 1, i + 1);
        axis.f[static_cast<std::size_t>(p)] = g - static_cast<double>(i);
    }
    return axis;
}

// Each row of cells interpolated along x to every column, in double: ny rows of w values.
std::vector<double> interpolate_rows(const Grid& grid, const Axis& ax, std::int64_t w) {
    std::vector<double> rows(static_cast<std::size_t>(grid.ny) * static_cast<std::size_t>(w));
    for (std::int64_t j = 0; j < grid.ny; ++j) {
        const float* cells = &grid.values[static_cast<std::size_t>(j * grid.nx)];
        double* out = &rows[static_cast<std::size_t>(j) * static_cast<std::size_t>(w)];
        for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
            const double fx = ax.f[x];
            out[x] = static_cast<double>(cells[ax.i0[x]]) * (1.0 - fx) + static_cast<double>(cells[ax.i1[x]]) * fx;
        }
    }
    return rows;
}

}  // namespace

void subtract_background_in_place(Image& image, int cell_size) {
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    if (w <= 0 || h <= 0) return;

    Grid grid;
    grid.cell = std::max<std::int64_t>(1, std::min<std::int64_t>({cell_size, w, h}));
    grid.nx = w / grid.cell;
    grid.ny = h / grid.cell;
    measure_cells(image, grid);  // every cell is measured before any pixel changes
    repair_cells(grid);

    const Axis ax = stretch_axis(w, grid.nx);
    const Axis ay = stretch_axis(h, grid.ny);
    // Every image row interpolates between two rows of cells, and all rows between the same
    // two read the same values along x: each row of cells is interpolated along x once.
    const std::vector<double> along_x = interpolate_rows(grid, ax, w);
    parallel_for(static_cast<std::uint64_t>(h), 64, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t yu = begin; yu < end; ++yu) {
            const std::size_t y = yu;
            const double* top = &along_x[static_cast<std::size_t>(ay.i0[y]) * static_cast<std::size_t>(w)];
            const double* bottom = &along_x[static_cast<std::size_t>(ay.i1[y]) * static_cast<std::size_t>(w)];
            const double fy = ay.f[y];
            float* row = &image.pixels[y * static_cast<std::size_t>(w)];
            for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x) {
                const double b = top[x] * (1.0 - fy) + bottom[x] * fy;
                row[x] = std::isfinite(row[x]) ? row[x] - static_cast<float>(b) : 0.0f;
            }
        }
    });
}

Image subtract_background(const Image& image, int cell_size) {
    Image residual;
    residual.width = image.width;
    residual.height = image.height;
    if (image.width <= 0 || image.height <= 0) return residual;
    residual.pixels = image.pixels;
    subtract_background_in_place(residual, cell_size);
    return residual;
}

}  // namespace vesquin
