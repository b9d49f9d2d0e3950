// Renders star fields with known truth. Gaussian stars at sub-pixel positions
// (the PSF integrated over each pixel), a sky level with a linear gradient, Poisson and read
// noise, hot pixels, all from a fixed seed with a generator of our own, so that an image is
// the same on every machine and with every standard library.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"
#include "tools/render/fits_writer.h"

namespace vesquin::render {

// Deterministic random numbers: splitmix64, Box-Muller normals, Poisson counts.
struct Rng {
    explicit Rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next();
    double uniform();                  // [0, 1)
    double normal();                   // mean 0, standard deviation 1
    double poisson(double mean);       // integer count; Gaussian approximation above a mean of 64
    std::uint64_t state;
    double spare = 0.0;
    bool has_spare = false;
};

struct RenderedStar {
    double x = 0.0;     // 0-based column of the centre, integer values at pixel centres
    double y = 0.0;     // 0-based row of the centre
    double flux = 0.0;  // total ADU of the star over the sky
};

struct StarField {
    int width = 0;
    int height = 0;
    std::vector<RenderedStar> stars;
    double psf_sigma = 1.5;      // Gaussian sigma in pixels
    double sky = 1000.0;         // ADU at pixel (0, 0)
    double gradient_x = 0.0;     // ADU per pixel along x
    double gradient_y = 0.0;     // ADU per pixel along y
    double gain = 1.0;           // electrons per ADU for the Poisson noise; 0 turns it off
    double read_noise = 5.0;     // ADU rms
    int hot_pixels = 0;          // single pixels set to hot_value at random places
    double hot_value = 60000.0;  // ADU
    std::uint64_t seed = 1;
    int bitpix = 16;             // the stored type; values are clamped to its range
    double bzero = 32768.0;      // stored value = round(ADU - bzero) for integer types
};

// Given a field. Returns width x height stored values (before BZERO), row 0 first, rounded and
// clamped to the range of the field's BITPIX for integer types, ready for write_fits.
std::vector<double> render_star_field(const StarField& field);

// The FITS description matching the field: BITPIX, NAXIS1/2 and BZERO (when not 0).
FitsLayout fits_layout(const StarField& field);

// Given stored values of the field. Returns them as the reader would give them:
// float(bzero + raw) per pixel, as a working image.
Image to_image(const StarField& field, const std::vector<double>& raw);

// count stars with uniform positions at least margin pixels inside the image, no two closer
// than min_separation pixels, and fluxes log-uniform between flux_min and flux_max, from a
// fixed seed. A field too crowded for the separation gets fewer stars.
std::vector<RenderedStar> random_stars(int count, int width, int height, double margin, double flux_min,
                                       double flux_max, std::uint64_t seed, double min_separation = 0.0);

// Peak ADU above the sky of a star of the given flux centred on a pixel (for SNR choices).
double peak_of(double flux, double psf_sigma);

}  // namespace vesquin::render
