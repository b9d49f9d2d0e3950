// A simulated sky, for vesquin-render and the tests: random or real star lists, an exact
// gnomonic camera with optional radial distortion, star lists and FITS images of a chosen
// pointing, and the true pointing written beside them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin::render {

// One catalogue star: degrees at the catalogue epoch, proper motions in mas/yr (pmra
// multiplied by cos dec), a visual magnitude.
struct SkyStar {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    double pmra_mas = 0.0;
    double pmdec_mas = 0.0;
    double mag = 0.0;
};

// A camera pointing. Pixel (W/2, H/2) looks at (ra_deg, dec_deg); the linear part maps
// pixel offsets to tangent-plane arcseconds with the given scale, rotation (the angle of
// the +x axis from +xi toward +eta) and parity (+1, or -1 for a mirrored image), matching
// the pointing that the solver derives. `radial_k` moves each ideal pixel offset d to
// d (1 + radial_k (|d| / norm)^2), norm = max(W, H) / 2.
struct Pointing {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    double scale_arcsec_px = 1.0;
    double rotation_deg = 0.0;
    int parity = 1;
    int width = 1024;
    int height = 768;
    double epoch = 2026.0;            // observation epoch (decimal year)
    double catalogue_epoch = 2000.0;  // epoch of the star list's positions
    double radial_k = 0.0;
};

// A star seen in the image: 0-based pixel position and magnitude.
struct ImageStar {
    double x = 0.0;
    double y = 0.0;
    double mag = 0.0;
};

// Random stars with a fixed seed, uniform over a cap of radius_deg (180: the whole sky)
// around (ra_deg, dec_deg), `density` stars per square degree, magnitudes from mag_min to
// mag_max with counts growing about 2.8-fold per magnitude, small random proper motions.
std::vector<SkyStar> random_sky(std::uint64_t seed, double ra_deg, double dec_deg, double radius_deg,
                                double density, double mag_min = 4.0, double mag_max = 10.5);

// The sky of the solver tests: random stars (fixed seeds, 25 per square degree to
// magnitude 10.5) in three caps: 7 degrees around (150, 30), 6 degrees around (0.5, 10)
// across right ascension 0, and 6 degrees around (60, 88) over the north pole.
std::vector<SkyStar> test_sky();

// The field most end-to-end tests solve: the test sky around (150, 30) at 8"/px, rotated 20
// degrees, not mirrored.
inline Pointing test_field(int width, int height) {
    Pointing p;
    p.ra_deg = 150.0;
    p.dec_deg = 30.0;
    p.scale_arcsec_px = 8.0;
    p.rotation_deg = 20.0;
    p.width = width;
    p.height = height;
    return p;
}

// Reads a CSV whose header names ra, dec, pmra, pmdec and mag (any order, other columns
// ignored; an empty proper motion reads as 0). Throws std::runtime_error naming the file
// and line on failure. "-" reads standard input.
std::vector<SkyStar> read_star_csv(const std::string& path);

// Only the stars within radius_deg of (ra_deg, dec_deg) at the catalogue epoch.
std::vector<SkyStar> stars_within(const std::vector<SkyStar>& stars, double ra_deg, double dec_deg,
                                  double radius_deg);

// Writes the header "ra,dec,pmra,pmdec,mag" and one line per star. False on failure.
bool write_star_csv(const std::string& path, const std::vector<SkyStar>& stars);

// Sky position (degrees) at the observation epoch of the pixel (x, y): the exact inverse
// of the camera (the distortion is inverted iteratively).
void pixel_to_sky(const Pointing& pointing, double x, double y, double& ra_deg, double& dec_deg);

// The stars at the observation epoch (proper motion applied) that fall strictly inside
// the image, brightest first; stars 90 degrees or more from the centre never do.
std::vector<ImageStar> project_stars(const std::vector<SkyStar>& stars, const Pointing& pointing);

// Writes "x,y" per line ("%.17g,%.17g"), the star-list form read by --stars.
bool write_star_list(const std::string& path, const std::vector<ImageStar>& stars);

// Writes the pointing as key=value lines (ra, dec, scale, rot, parity, width, height,
// epoch, radial_k) for a person or script to compare with the solver's report.
bool write_truth(const std::string& path, const Pointing& pointing);

// How stars become pixels: magnitudes to fluxes, the PSF, sky, noise and defects.
struct RenderOptions {
    double flux_at_10_5 = 4000.0;  // ADU of a magnitude 10.5 star; 2.5 magnitudes = 10 times
    double psf_sigma = 1.3;        // pixels
    double sky = 1000.0;           // ADU
    double gradient_x = 0.02;      // ADU per pixel
    double gradient_y = -0.01;
    double read_noise = 5.0;       // ADU rms, on top of the sky's Poisson noise
    int hot_pixels = 20;
    std::uint64_t seed = 1;
};

// ADU of a star of the given magnitude.
double flux_of_magnitude(double mag, const RenderOptions& options);

// Renders the stars (pixel positions as from project_stars) into a 16-bit FITS image of
// the pointing's size. False when the file cannot be written.
bool render_fits(const std::string& path, const std::vector<ImageStar>& stars, const Pointing& pointing,
                 const RenderOptions& options = {});

}  // namespace vesquin::render
