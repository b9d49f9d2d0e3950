// The sensitive pass: local background, matched filter, local noise, sharp peaks dropped.
#include "detect/sensitive_pass.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/parallel.h"
#include "detect/background.h"
#include "detect/flat_image.h"
#include "detect/local_background.h"
#include "detect/point_sources.h"
#include "detect/sharp_peaks.h"
#include "detect/smoothed_rows.h"

namespace vesquin {

namespace {

constexpr int kBackgroundCell = 32;
constexpr double kFilterSigma = 1.2;  // small stars of wide fields; broader ones still pass
constexpr std::int64_t kBand = 64;   // rows per band, and the side of a noise cell
constexpr std::int64_t kReach = 3;   // a peak is the maximum of its 7 x 7 square
constexpr std::int64_t kBorder = 2;  // room for the vertex and the sharpness; rows beyond mirror
constexpr float kThreshold = 5.0f;   // in units of the cell's noise
constexpr float kElongated = 0.6f;   // smaller over larger curvature below this: elongated
constexpr double kReachAlong = 6.0;  // pixels from an elongated peak to the ends tested
constexpr double kRidgeShare = 0.3;  // ends this bright (of the centre) make a ridge
constexpr float kBright = 20.0f;     // candidates this far above the noise show the star shape
constexpr float kQuietCell = 0.6f;   // least noise of a cell, as a share of the typical cell's

struct Peak {
    std::int32_t x = 0;
    std::int32_t y = 0;
    float value = 0.0f;  // smoothed value at the peak
    float noise = 0.0f;  // noise of its cell
    Neighbourhood around;
};

// The smoothed rows [first, first + count) of one band, with kReach rows of margin.
struct BandRows {
    std::int64_t first = 0;
    std::int64_t count = 0;
    std::int64_t width = 0;
    std::vector<float> values;

    float at(std::int64_t x, std::int64_t y) const { return values[static_cast<std::size_t>((y - first) * width + x)]; }
};

// Robust noise of every kBand-wide cell of the band's own rows, from every second pixel of
// every second row.
std::vector<float> cell_noise(const BandRows& rows, std::int64_t y0, std::int64_t y1) {
    const std::int64_t cells = (rows.width + kBand - 1) / kBand;
    std::vector<float> noise(static_cast<std::size_t>(cells), 0.0f);
    std::vector<float> values;
    for (std::int64_t c = 0; c < cells; ++c) {
        values.clear();
        const std::int64_t x1 = std::min(rows.width, (c + 1) * kBand);
        for (std::int64_t y = y0; y < y1; y += 2)
            for (std::int64_t x = c * kBand; x < x1; x += 2) values.push_back(rows.at(x, y));
        noise[static_cast<std::size_t>(c)] = robust_sigma(values);
    }
    return noise;
}

bool is_peak(const BandRows& rows, std::int64_t x, std::int64_t y, std::int64_t height) {
    const float v = rows.at(x, y);
    for (std::int64_t j = std::max<std::int64_t>(0, y - kReach); j <= std::min(height - 1, y + kReach); ++j)
        for (std::int64_t i = std::max<std::int64_t>(0, x - kReach); i <= std::min(rows.width - 1, x + kReach); ++i) {
            const float u = rows.at(i, j);
            // Of equal values only the first in raster order is a peak.
            if (u > v || (u == v && (j < y || (j == y && i < x)))) return false;
        }
    return true;
}

// The shape of S over 2 pixels at a peak, from the Hessian of S there.
struct PeakShape {
    float roundness = 1.0f;  // smaller over larger curvature: 1 round, near 0 a ridge
    double along_x = 1.0;    // unit direction of the smaller curvature (along a ridge)
    double along_y = 0.0;
};

// A peak with no curvature counts as round.
PeakShape peak_shape(const BandRows& rows, std::int64_t x, std::int64_t y, std::int64_t height) {
    const auto at = [&](std::int64_t i, std::int64_t j) {
        return static_cast<double>(rows.at(std::clamp<std::int64_t>(i, 0, rows.width - 1), std::clamp<std::int64_t>(j, 0, height - 1)));
    };
    const double c = at(x, y);
    const double dxx = at(x - 2, y) + at(x + 2, y) - 2.0 * c;
    const double dyy = at(x, y - 2) + at(x, y + 2) - 2.0 * c;
    const double dxy = (at(x + 2, y + 2) + at(x - 2, y - 2) - at(x + 2, y - 2) - at(x - 2, y + 2)) / 4.0;
    const double half_trace = (dxx + dyy) / 2.0;
    const double spread = std::sqrt(((dxx - dyy) / 2.0) * ((dxx - dyy) / 2.0) + dxy * dxy);
    const double large = std::fabs(half_trace) + spread;
    const double small = std::fabs(half_trace) - spread;
    PeakShape shape;
    if (!(large > 0.0)) return shape;
    shape.roundness = static_cast<float>(std::max(0.0, small) / large);
    // At a maximum both curvatures are negative; the eigenvalue nearer 0 is half_trace + spread.
    const double ex = dxy;
    const double ey = spread - (dxx - dyy) / 2.0;
    const double norm = std::hypot(ex, ey);
    if (norm > 0.0) {
        shape.along_x = ex / norm;
        shape.along_y = ey / norm;
    } else if (dxx > dyy) {  // axis-aligned: x has the smaller curvature
        shape.along_x = 1.0, shape.along_y = 0.0;
    } else {
        shape.along_x = 0.0, shape.along_y = 1.0;
    }
    return shape;
}

// Mean of the residual's 3 x 3 square around a point, clamped into the image.
double box_mean(const Image& residual, double fx, double fy) {
    const std::int64_t cx = std::clamp<std::int64_t>(std::llround(fx), 1, residual.width - 2);
    const std::int64_t cy = std::clamp<std::int64_t>(std::llround(fy), 1, residual.height - 2);
    double sum = 0.0;
    for (std::int64_t j = cy - 1; j <= cy + 1; ++j)
        for (std::int64_t i = cx - 1; i <= cx + 1; ++i) sum += residual.at(i, j);
    return sum / 9.0;
}

// An elongated peak is the edge of lit foreground (a roof line, a beam, a lit branch) when
// the light goes on along it at both ends, kReachAlong pixels away; a star trailed by a
// few pixels has faded there. Trailed stars are elongated too, so elongation alone is no test.
bool is_ridge(const Image& residual, const PeakShape& shape, std::int64_t x, std::int64_t y) {
    if (!(shape.roundness < kElongated)) return false;
    const double fx = static_cast<double>(x), fy = static_cast<double>(y);
    const double centre = box_mean(residual, fx, fy);
    if (!(centre > 0.0)) return true;
    const double dx = kReachAlong * shape.along_x;
    const double dy = kReachAlong * shape.along_y;
    return std::min(box_mean(residual, fx + dx, fy + dy), box_mean(residual, fx - dx, fy - dy)) > kRidgeShare * centre;
}

void band_peaks(const SmoothedRows& smoothed, std::int64_t band, std::vector<Peak>& peaks, std::vector<float>& noise_out) {
    const Image& image = smoothed.image;
    const std::int64_t h = image.height;
    const std::int64_t y0 = band * kBand;
    const std::int64_t y1 = std::min(h, y0 + kBand);
    BandRows rows;
    rows.width = image.width;
    rows.first = std::max<std::int64_t>(0, y0 - kReach);
    rows.count = std::min(h, y1 + kReach) - rows.first;
    rows.values.resize(static_cast<std::size_t>(rows.count * rows.width));
    SmoothedRows::Scratch scratch;
    for (std::int64_t r = 0; r < rows.count; ++r) smoothed.row(rows.first + r, &rows.values[static_cast<std::size_t>(r * rows.width)], scratch);

    const std::vector<float> noise = cell_noise(rows, y0, y1);
    noise_out = noise;
    for (std::int64_t y = std::max(y0, kBorder); y < std::min(y1, h - kBorder); ++y)
        for (std::int64_t x = kBorder; x < rows.width - kBorder; ++x) {
            const float v = rows.at(x, y);
            const float sigma = noise[static_cast<std::size_t>(x / kBand)];
            if (!(v > kThreshold * sigma) || !(v > 0.0f) || !is_peak(rows, x, y, h)) continue;
            if (is_ridge(image, peak_shape(rows, x, y, h), x, y)) continue;
            Peak p;
            p.x = static_cast<std::int32_t>(x);
            p.y = static_cast<std::int32_t>(y);
            p.value = v;
            p.noise = sigma;
            p.around = Neighbourhood{rows.at(x - 1, y), v, rows.at(x + 1, y), rows.at(x, y - 1), rows.at(x, y + 1)};
            peaks.push_back(p);
        }
}

// Cells much quieter than the typical one are held to kQuietCell of its noise: masked or
// clipped regions, and the dark sky of processed (stretched, noise-reduced, JPEG-saved)
// pictures, flattened into a few levels where compression patterns stand 5-7 times above the
// noise left and would become a field of detections. The sky's own noise varies less over a
// raw frame: it follows the square root of the light, so a corner vignetted to a third of it
// keeps 0.58 of the centre's noise and is held at most 4 % above it.
void apply_noise_floor(std::vector<Peak>& peaks, float floor) {
    std::erase_if(peaks, [floor](const Peak& p) { return !(p.value > kThreshold * std::max(p.noise, floor)); });
}

}  // namespace

StarList detect_faint_stars(Image&& image, int max_stars) {
    if (image.width < 61 || image.height < 61) return {};  // as small as the first pass accepts
    // A frame without contrast holds no point source; answered before the passes over it.
    StarList flat;
    if (flat_image_stars(image, flat)) return {};
    Image residual = std::move(image);
    subtract_local_background(residual, kBackgroundCell);
    // A repaired pair can leave the middle of a hot cluster standing alone: look again.
    for (int round = 0; round < 3 && replace_hot_pixels(residual) > 0; ++round) {
    }
    const SmoothedRows smoothed(residual, kFilterSigma);
    const std::int64_t bands = (residual.height + kBand - 1) / kBand;
    // Each band fills its own lists; joining them in band order makes the result independent
    // of the thread count.
    std::vector<std::vector<Peak>> band_lists(static_cast<std::size_t>(bands));
    std::vector<std::vector<float>> band_noise(static_cast<std::size_t>(bands));
    parallel_for(static_cast<std::uint64_t>(bands), 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t b = begin; b < end; ++b) band_peaks(smoothed, static_cast<std::int64_t>(b), band_lists[b], band_noise[b]);
    });
    std::vector<Peak> peaks;
    std::vector<float> noises;
    for (std::size_t b = 0; b < band_lists.size(); ++b) {
        peaks.insert(peaks.end(), band_lists[b].begin(), band_lists[b].end());
        noises.insert(noises.end(), band_noise[b].begin(), band_noise[b].end());
    }
    apply_noise_floor(peaks, kQuietCell * median(noises));

    std::vector<float> sharpness(peaks.size());
    std::vector<std::uint8_t> bright(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        sharpness[i] = peak_sharpness(residual, peaks[i].x, peaks[i].y);
        bright[i] = peaks[i].value > kBright * peaks[i].noise ? 1 : 0;
    }
    const float limit = sharpness_limit(sharpness, bright);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < peaks.size(); ++i)
        if (!(sharpness[i] < limit)) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return peaks[a].value > peaks[b].value; });
    if (max_stars >= 0 && order.size() > static_cast<std::size_t>(max_stars)) order.resize(static_cast<std::size_t>(max_stars));

    float top = 0.0f;
    for (const Peak& p : peaks) top = std::max(top, p.value);
    const float floor = 1e-6f * top;
    StarList stars;
    for (std::size_t i : order) {
        const Peak& p = peaks[i];
        const float dx = log_parabola_offset(p.around.left, p.around.centre, p.around.right, floor);
        const float dy = log_parabola_offset(p.around.up, p.around.centre, p.around.down, floor);
        stars.add(static_cast<double>(p.x) + static_cast<double>(dx), static_cast<double>(p.y) + static_cast<double>(dy), 0);
    }
    return stars;
}

}  // namespace vesquin
