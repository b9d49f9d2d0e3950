/*
 * Turns a StarField description into stored pixel values. add_stars spreads each star's flux over
 * the pixels its Gaussian covers. render_star_field then adds sky and gradient, draws Poisson and
 * read noise and places hot pixels from one Rng seeded by the field, and finally converts every
 * value through stored to the BITPIX range. The Rng is consumed in a fixed order (pixel by pixel
 * from row 0, then hot pixels), so a field and seed always give the same image. fits_layout and
 * to_image describe and read back that output, and random_stars and peak_of help choose the stars.
 */
#include "tools/render/star_field.h"

#include <algorithm>
#include <cmath>

namespace vesquin::render {

// Each call adds a fixed increment to state and mixes the result with shifts and multiplications,
// so the sequence depends only on the seed and the number of calls made.
std::uint64_t Rng::next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits of next() and scales them by 2^-53, so the result is a multiple of 2^-53
// in [0, 1) and 1.0 itself never comes out.
double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

// Box-Muller gives two normals per pair of uniforms; the second is kept in spare for the next
// call, so calls alternate between drawing two uniforms and drawing none.
double Rng::normal() {
    if (has_spare) {
        has_spare = false;
        return spare;
    }
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * 3.14159265358979323846 * u2;
    spare = radius * std::sin(angle);
    has_spare = true;
    return radius * std::cos(angle);
}

double Rng::poisson(double mean) {
    if (mean <= 0.0) return 0.0;
    // A rounded normal with standard deviation sqrt(mean) stands in here, clamped at 0; e.g. mean
    // 100 with normal() = -1.5 gives round(100 - 15) = 85.
    if (mean > 64.0) return std::max(0.0, std::round(mean + std::sqrt(mean) * normal()));
    // Knuth: count uniform factors until their product falls below exp(-mean).
    const double limit = std::exp(-mean);
    // One factor is drawn before counting starts, so the result is the number of extra factors
    // needed; mean 1 stops once the product drops below about 0.368.
    double product = uniform();
    double count = 0.0;
    while (product > limit) {
        product *= uniform();
        count += 1.0;
    }
    return count;
}

namespace {

// Fraction of a unit Gaussian of the given sigma centred at c that falls in pixel p.
double pixel_fraction(int p, double c, double sigma) {
    // Difference of the Gaussian CDF at the pixel's edges p ± 0.5; e.g. sigma 1.5 with c = p gives
    // erf(0.236) ≈ 0.26 of the flux along that axis.
    const double s = sigma * std::sqrt(2.0);
    return 0.5 * (std::erf((p + 0.5 - c) / s) - std::erf((p - 0.5 - c) / s));
}

// Adds every star's integrated PSF to the plane of expected ADU values.
void add_stars(const StarField& field, std::vector<double>& plane) {
    // Six sigma plus one pixel each side of the centre pixel; sigma 1.5 gives reach 10, a box of
    // up to 21 x 21 pixels, and flux beyond it is dropped.
    const int reach = static_cast<int>(std::ceil(6.0 * field.psf_sigma)) + 1;
    std::vector<double> fx, fy;
    for (const RenderedStar& star : field.stars) {
        const int x0 = std::max(0, static_cast<int>(std::floor(star.x)) - reach);
        const int x1 = std::min(field.width - 1, static_cast<int>(std::floor(star.x)) + reach);
        const int y0 = std::max(0, static_cast<int>(std::floor(star.y)) - reach);
        const int y1 = std::min(field.height - 1, static_cast<int>(std::floor(star.y)) + reach);
        // A star whose box lies wholly off the image adds nothing.
        if (x0 > x1 || y0 > y1) continue;
        fx.clear();
        fy.clear();
        // The 2-D Gaussian separates, so one row and one column of fractions per star give every
        // pixel's share as their product.
        for (int x = x0; x <= x1; ++x) fx.push_back(pixel_fraction(x, star.x, field.psf_sigma));
        for (int y = y0; y <= y1; ++y) fy.push_back(pixel_fraction(y, star.y, field.psf_sigma));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                plane[static_cast<std::size_t>(y) * static_cast<std::size_t>(field.width) + static_cast<std::size_t>(x)] +=
                    star.flux * fy[static_cast<std::size_t>(y - y0)] * fx[static_cast<std::size_t>(x - x0)];
    }
}

// Stored value of an ADU value: rounded and clamped for integer types.
double stored(const StarField& field, double adu) {
    switch (field.bitpix) {
        case 8: return std::clamp(std::round(adu - field.bzero), 0.0, 255.0);
        case 16: return std::clamp(std::round(adu - field.bzero), -32768.0, 32767.0);
        case 32: return std::clamp(std::round(adu - field.bzero), -2147483648.0, 2147483647.0);
        default: return adu - field.bzero;
    }
}

}  // namespace

std::vector<double> render_star_field(const StarField& field) {
    // Negative sizes count as 0 and give an empty plane.
    const std::size_t w = static_cast<std::size_t>(std::max(field.width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(field.height, 0));
    std::vector<double> plane(w * h, 0.0);
    add_stars(field, plane);
    // Stars are already in the plane, so the Poisson draw below sees star plus sky.
    Rng rng(field.seed);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            double& v = plane[y * w + x];
            const double expected = std::max(0.0, v + field.sky + field.gradient_x * static_cast<double>(x) +
                                                      field.gradient_y * static_cast<double>(y));
            // Noise is drawn in electrons: expected ADU times gain, a Poisson count, divided back
            // by gain. E.g. 1000 ADU at gain 2 is a count near 2000, about ±45 electrons or ±22
            // ADU. Gain 0 keeps the expected value.
            double adu = field.gain > 0.0 ? rng.poisson(expected * field.gain) / field.gain : expected;
            adu += field.read_noise * rng.normal();
            v = adu;
        }
    }
    // Hot pixels come after the noise and overwrite the value outright; two may land on the same
    // pixel.
    for (int i = 0; i < field.hot_pixels && !plane.empty(); ++i) {
        const std::size_t at = static_cast<std::size_t>(rng.uniform() * static_cast<double>(plane.size()));
        plane[std::min(at, plane.size() - 1)] = field.hot_value;
    }
    // Conversion comes last, so clamping applies to star, sky, noise and hot values alike; 60000
    // ADU at bzero 32768 is stored as 27232.
    for (double& v : plane) v = stored(field, v);
    return plane;
}

FitsLayout fits_layout(const StarField& field) {
    FitsLayout layout;
    layout.bitpix = field.bitpix;
    layout.axes = {field.width, field.height};
    layout.bzero = field.bzero;
    layout.has_bzero = field.bzero != 0.0;
    return layout;
}

Image to_image(const StarField& field, const std::vector<double>& raw) {
    Image image;
    image.width = field.width;
    image.height = field.height;
    image.pixels.resize(raw.size());
    // Adds bzero back, so a stored 27232 with bzero 32768 reads as 60000.
    for (std::size_t i = 0; i < raw.size(); ++i) image.pixels[i] = static_cast<float>(field.bzero + raw[i]);
    return image;
}

std::vector<RenderedStar> random_stars(int count, int width, int height, double margin, double flux_min,
                                       double flux_max, std::uint64_t seed, double min_separation) {
    Rng rng(seed);
    std::vector<RenderedStar> stars;
    stars.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // Fluxes come from an exponent uniform between these logarithms, which are finite only for
    // positive flux_min and flux_max.
    const double log_min = std::log(flux_min);
    const double log_max = std::log(flux_max);
    // Rejection sampling with a bounded number of draws: a field too crowded for the
    // separation gets fewer stars rather than a hang.
    for (long long draws = 0; static_cast<int>(stars.size()) < count && draws < 1000LL * count + 1000; ++draws) {
        RenderedStar star;
        // Positions span margin to width - 1 - margin; width 100 with margin 10 puts x in [10,
        // 89).
        star.x = margin + rng.uniform() * (width - 1 - 2 * margin);
        star.y = margin + rng.uniform() * (height - 1 - 2 * margin);
        star.flux = std::exp(log_min + rng.uniform() * (log_max - log_min));
        bool crowded = false;
        for (const RenderedStar& other : stars)
            if (std::hypot(other.x - star.x, other.y - star.y) < min_separation) crowded = true;
        if (!crowded) stars.push_back(star);
    }
    return stars;
}

double peak_of(double flux, double psf_sigma) {
    // A centred star puts erf(0.5 / (sigma sqrt 2)) of its flux into the centre pixel along each
    // axis, and the peak is the product of the two.
    const double centre_fraction = std::erf(0.5 / (psf_sigma * std::sqrt(2.0)));
    return flux * centre_fraction * centre_fraction;
}

}  // namespace vesquin::render
