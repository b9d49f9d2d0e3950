// Simulated sky: random or real stars through an exact gnomonic camera.
#include "tools/render/sky_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tools/render/fits_writer.h"
#include "tools/render/star_field.h"

namespace vesquin::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// splitmix64: a small generator whose output is the same on every platform.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits times 2^-53 give a double in [0, 1), and every value of this form is exactly
    // representable.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

struct Vec3 {
    double x, y, z;
};

Vec3 unit(double ra_deg, double dec_deg) {
    const double a = ra_deg * kRad;
    const double d = dec_deg * kRad;
    return {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
}

// atan2 of the cross product's length against the dot product keeps precision for very small
// angles and for angles near 180 degrees, where acos(dot) loses it.
double angle_deg(const SkyStar& s, double ra_deg, double dec_deg) {
    const Vec3 p = unit(s.ra_deg, s.dec_deg);
    const Vec3 q = unit(ra_deg, dec_deg);
    const double dot = p.x * q.x + p.y * q.y + p.z * q.z;
    const Vec3 c{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
    return std::atan2(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), dot) / kRad;
}

// The linear part of the camera: tangent-plane arcsec per pixel offset.
struct Linear {
    // The coefficients are arcsec per pixel.
    double a, b, c, d;  // xi = a dx + b dy, eta = c dx + d dy
};

// A rotation by rotation_deg scaled by scale_arcsec_px. A negative parity flips the signs of b and
// d, mirroring the dy axis. With scale 2, rotation 0 and parity 1 this gives xi = 2 dx and eta = 2
// dy.
Linear linear_of(const Pointing& p) {
    const double s = p.scale_arcsec_px;
    const double t = p.rotation_deg * kRad;
    const double sign = p.parity < 0 ? -1.0 : 1.0;
    return {s * std::cos(t), -sign * s * std::sin(t), s * std::sin(t), sign * s * std::cos(t)};
}

// Half the larger image side: the distance from the centre at which the distortion factor is 1 +
// radial_k.
double norm_of(const Pointing& p) { return std::max(p.width, p.height) / 2.0; }

// Star position at the observation epoch, as the catalogue reader moves it.
void moved(const SkyStar& s, const Pointing& p, double& ra, double& dec) {
    // A first-order shift in degrees, with 3600000 mas per degree: pmdec 30 mas/yr over 16 years
    // moves dec by 480 mas, about 0.000133 degrees. pmra already includes cos dec, so it is
    // divided by the cosine of the new dec. ra is not wrapped here.
    const double dt = p.epoch - p.catalogue_epoch;
    dec = s.dec_deg + s.pmdec_mas * dt / 3600000.0;
    ra = s.ra_deg + (s.pmra_mas * dt / 3600000.0) / std::cos(dec * kRad);
}

// Inverse-transform sampling: the cumulative distribution grows as 10^(alpha m) from lo to hi. A
// uniform draw picks a point between a and b, and log10 / alpha maps it back to a magnitude in
// [lo, hi).
double magnitude(SplitMix& rng, double lo, double hi) {
    // pdf proportional to 10^(alpha m): about 2.8 times more stars per magnitude.
    const double alpha = 0.45;
    const double a = std::pow(10.0, alpha * lo);
    const double b = std::pow(10.0, alpha * hi);
    return std::log10(a + rng.uniform() * (b - a)) / alpha;
}

}  // namespace

std::vector<SkyStar> random_sky(std::uint64_t seed, double ra_deg, double dec_deg, double radius_deg,
                                double density, double mag_min, double mag_max) {
    SplitMix rng{seed};
    // A radius above 180 degrees is capped, so the whole sphere is covered. The cap area 2 pi (1 -
    // cos r) steradians is turned into square degrees. For a radius of 7 and density 25 this gives
    // about 153.75 square degrees and llround gives 3844 stars.
    const double r = std::min(radius_deg, 180.0) * kRad;
    const double cap_sq_deg = 2 * kPi * (1 - std::cos(r)) / (kRad * kRad);
    const auto n = static_cast<std::int64_t>(std::llround(cap_sq_deg * density));
    // A frame with the cap's axis as z.
    const Vec3 w = unit(ra_deg, dec_deg);
    const double a0 = ra_deg * kRad;
    const double d0 = dec_deg * kRad;
    const Vec3 east{-std::sin(a0), std::cos(a0), 0.0};
    // east and north are the unit tangent directions at the centre, so w, east and north are
    // orthonormal and p below is a unit vector.
    const Vec3 north{-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
    std::vector<SkyStar> stars;
    stars.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) {
        // Drawing the cosine of the distance from the centre uniformly in [cos r, 1] spreads stars
        // evenly by area over the cap.
        const double cz = 1 - rng.uniform() * (1 - std::cos(r));  // uniform in area
        const double sz = std::sqrt(std::max(0.0, 1 - cz * cz));
        const double phi = 2 * kPi * rng.uniform();
        const double e = sz * std::cos(phi);
        const double nn = sz * std::sin(phi);
        const Vec3 p{cz * w.x + e * east.x + nn * north.x, cz * w.y + e * east.y + nn * north.y,
                     cz * w.z + e * east.z + nn * north.z};
        SkyStar s;
        // The clamp keeps asin in its domain when rounding pushes z a hair past plus or minus 1.
        s.dec_deg = std::asin(std::clamp(p.z, -1.0, 1.0)) / kRad;
        s.ra_deg = std::atan2(p.y, p.x) / kRad;
        if (s.ra_deg < 0) s.ra_deg += 360;
        // A tiny negative ra plus 360 can round to 360, hence the second wrap.
        if (s.ra_deg >= 360) s.ra_deg -= 360;
        // Proper motions are whole mas/yr in [-30, 30] and magnitudes are rounded to 0.01. The
        // draws for each star come in a fixed order, so the same seed always gives the same sky.
        s.pmra_mas = std::round((rng.uniform() - 0.5) * 60);
        s.pmdec_mas = std::round((rng.uniform() - 0.5) * 60);
        s.mag = std::round(magnitude(rng, mag_min, mag_max) * 100) / 100;
        stars.push_back(s);
    }
    return stars;
}

std::vector<SkyStar> test_sky() {
    // Three caps with fixed seeds: one plain field, one centred at ra 0.5 with a radius of 6 so it
    // straddles ra 0, and one at dec 88 with a radius of 6 so it covers the pole.
    std::vector<SkyStar> stars = random_sky(101, 150, 30, 7, 25);
    const std::vector<SkyStar> across_zero = random_sky(102, 0.5, 10, 6, 25);
    const std::vector<SkyStar> polar = random_sky(103, 60, 88, 6, 25);
    stars.insert(stars.end(), across_zero.begin(), across_zero.end());
    stars.insert(stars.end(), polar.begin(), polar.end());
    return stars;
}

std::vector<SkyStar> read_star_csv(const std::string& path) {
    std::ifstream file;
    // A path of "-" reads standard input.
    if (path != "-") {
        file.open(path);
        if (!file) throw std::runtime_error("cannot open " + path);
    }
    std::istream& in = path == "-" ? std::cin : file;
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error(path + ": empty file");
    int column[5] = {-1, -1, -1, -1, -1};
    const char* names[5] = {"ra", "dec", "pmra", "pmdec", "mag"};
    {
        std::stringstream header(line);
        std::string name;
        // Names match exactly, case included, after trailing CR and blanks are trimmed. When a
        // name repeats, its last column wins.
        for (int index = 0; std::getline(header, name, ','); ++index) {
            while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
            for (int k = 0; k < 5; ++k) {
                if (name == names[k]) column[k] = index;
            }
        }
    }
    for (int k = 0; k < 5; ++k) {
        if (column[k] < 0) throw std::runtime_error(path + ": header lacks column " + names[k]);
    }
    std::vector<SkyStar> stars;
    std::vector<std::string> fields;
    for (std::int64_t number = 2; std::getline(in, line); ++number) {
        if (line.empty() || line == "\r") continue;
        fields.clear();
        // Split on every comma, with no quoting.
        std::stringstream row(line);
        std::string field;
        while (std::getline(row, field, ',')) fields.push_back(field);
        double v[5] = {0, 0, 0, 0, 0};
        for (int k = 0; k < 5; ++k) {
            const std::size_t c = static_cast<std::size_t>(column[k]);
            // A field beyond the end of a short row is read as empty.
            const std::string text = c < fields.size() ? fields[c] : "";
            char* end = nullptr;
            v[k] = std::strtod(text.c_str(), &end);
            // Only pmra and pmdec may be empty, and then count as 0; a lone CR counts as empty for
            // the last column. The other fields must start with a finite number. strtod stops at
            // the first character it cannot use, so "12abc" reads as 12.
            const bool empty_pm = (k == 2 || k == 3) && (text.empty() || text == "\r");
            if (empty_pm) v[k] = 0;
            else if (end == text.c_str() || !std::isfinite(v[k]))
                throw std::runtime_error(path + ": line " + std::to_string(number) + ": bad " + names[k]);
        }
        stars.push_back({v[0], v[1], v[2], v[3], v[4]});
    }
    return stars;
}

// Keeps the stars at most radius_deg from the centre, edge included, in their input order.
std::vector<SkyStar> stars_within(const std::vector<SkyStar>& stars, double ra_deg, double dec_deg,
                                  double radius_deg) {
    std::vector<SkyStar> out;
    for (const SkyStar& s : stars) {
        if (angle_deg(s, ra_deg, dec_deg) <= radius_deg) out.push_back(s);
    }
    return out;
}

// Writes the five columns that read_star_csv needs. Motions are written with no decimals and
// magnitudes with two, so only values already rounded as random_sky rounds them read back
// unchanged.
bool write_star_csv(const std::string& path, const std::vector<SkyStar>& stars) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "ra,dec,pmra,pmdec,mag\n");
    for (const SkyStar& s : stars) {
        std::fprintf(f, "%.9f,%.9f,%.0f,%.0f,%.2f\n", s.ra_deg, s.dec_deg, s.pmra_mas, s.pmdec_mas, s.mag);
    }
    return std::fclose(f) == 0;
}

// The inverse of project_stars: pixel offsets are taken from the image centre (width / 2, height /
// 2), the distortion is removed, and the inverse linear map and gnomonic projection are applied.
void pixel_to_sky(const Pointing& p, double x, double y, double& ra_deg, double& dec_deg) {
    const double norm = norm_of(p);
    double dx = x - p.width / 2.0;
    double dy = y - p.height / 2.0;
    // Undo the distortion: find d with d (1 + k |d|^2 / norm^2) equal to the offset.
    const double r_obs = std::hypot(dx, dy);
    if (p.radial_k != 0 && r_obs > 0) {
        double r = r_obs;
        // Newton's method on f(r) = r (1 + k r^2 / norm^2) - r_obs, starting at r_obs, for a fixed
        // 50 steps. With k = 0.01, norm = 1000 and r_obs = 1010, the root is r = 1000, since 1000
        // * 1.01 = 1010.
        for (int it = 0; it < 50; ++it) {
            const double f = r * (1 + p.radial_k * r * r / (norm * norm)) - r_obs;
            const double df = 1 + 3 * p.radial_k * r * r / (norm * norm);
            r -= f / df;
        }
        dx *= r / r_obs;
        dy *= r / r_obs;
    }
    const Linear m = linear_of(p);
    // Arcsec are converted to radians, giving the tangent-plane coordinates at unit distance from
    // the centre.
    const double xi = (m.a * dx + m.b * dy) / 3600 * kRad;
    const double eta = (m.c * dx + m.d * dy) / 3600 * kRad;
    // Gnomonic inverse through the unit vector: exact at any distance below 90 degrees.
    const double a0 = p.ra_deg * kRad;
    const double d0 = p.dec_deg * kRad;
    const Vec3 w = unit(p.ra_deg, p.dec_deg);
    const Vec3 east{-std::sin(a0), std::cos(a0), 0.0};
    const Vec3 north{-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
    // The point on the tangent plane is not a unit vector, but the atan2 calls below do not need
    // one.
    const Vec3 v{w.x + xi * east.x + eta * north.x, w.y + xi * east.y + eta * north.y,
                 w.z + xi * east.z + eta * north.z};
    dec_deg = std::atan2(v.z, std::hypot(v.x, v.y)) / kRad;
    ra_deg = std::atan2(v.y, v.x) / kRad;
    if (ra_deg < 0) ra_deg += 360;
}

std::vector<ImageStar> project_stars(const std::vector<SkyStar>& stars, const Pointing& p) {
    const double a0 = p.ra_deg * kRad;
    const double d0 = p.dec_deg * kRad;
    const Vec3 w = unit(p.ra_deg, p.dec_deg);
    const Vec3 east{-std::sin(a0), std::cos(a0), 0.0};
    const Vec3 north{-std::sin(d0) * std::cos(a0), -std::sin(d0) * std::sin(a0), std::cos(d0)};
    const Linear m = linear_of(p);
    const double det = m.a * m.d - m.b * m.c;
    const double norm = norm_of(p);
    std::vector<ImageStar> out;
    for (const SkyStar& s : stars) {
        double ra = 0;
        double dec = 0;
        moved(s, p, ra, dec);
        const Vec3 v = unit(ra, dec);
        const double along = v.x * w.x + v.y * w.y + v.z * w.z;
        // Stars 90 degrees or more from the centre, where the projection diverges or flips, are
        // dropped. The negated test also drops NaN.
        if (!(along > 1e-6)) continue;
        const double xi = (v.x * east.x + v.y * east.y + v.z * east.z) / along / kRad * 3600;
        const double eta = (v.x * north.x + v.y * north.y + v.z * north.z) / along / kRad * 3600;
        // The 2x2 inverse of the linear map. Its determinant works out to parity times scale
        // squared, so it is never zero for a nonzero scale.
        double dx = (m.d * xi - m.b * eta) / det;
        double dy = (m.a * eta - m.c * xi) / det;
        // The distortion is applied forward, scaling the offset by 1 + k r^2 / norm^2, which
        // pixel_to_sky's Newton loop undoes.
        const double grow = 1 + p.radial_k * (dx * dx + dy * dy) / (norm * norm);
        dx *= grow;
        dy *= grow;
        const double x = dx + p.width / 2.0;
        const double y = dy + p.height / 2.0;
        // Only stars strictly inside the image are kept; stars on an edge are dropped.
        if (x > 0 && x < p.width && y > 0 && y < p.height) out.push_back({x, y, s.mag});
    }
    // Brightest first. The stable sort keeps equal magnitudes in input order.
    std::stable_sort(out.begin(), out.end(), [](const ImageStar& a, const ImageStar& b) { return a.mag < b.mag; });
    return out;
}

bool write_star_list(const std::string& path, const std::vector<ImageStar>& stars) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    // Writes x and y only, in the given order, with 17 digits so they read back as the same
    // doubles.
    for (const ImageStar& s : stars) std::fprintf(f, "%.17g,%.17g\n", s.x, s.y);
    return std::fclose(f) == 0;
}

bool write_truth(const std::string& path, const Pointing& p) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    // One key=value line per field of the pointing.
    std::fprintf(f, "ra=%.9f\ndec=%.9f\nscale=%.9f\nrot=%.9f\nparity=%d\nwidth=%d\nheight=%d\nepoch=%.4f\nradial_k=%.9g\n",
                 p.ra_deg, p.dec_deg, p.scale_arcsec_px, p.rotation_deg, p.parity, p.width, p.height, p.epoch,
                 p.radial_k);
    return std::fclose(f) == 0;
}

// A star of magnitude 10.5 gets flux_at_10_5, and each magnitude brighter multiplies the flux by
// 10^0.4, about 2.512; magnitude 8 gets 10 times flux_at_10_5.
double flux_of_magnitude(double mag, const RenderOptions& options) {
    return options.flux_at_10_5 * std::pow(10.0, -0.4 * (mag - 10.5));
}

// Copies the render options into a StarField, turns each magnitude into a flux, and writes the
// rendered values with fits_layout's layout. It returns write_fits's result.
bool render_fits(const std::string& path, const std::vector<ImageStar>& stars, const Pointing& pointing,
                 const RenderOptions& options) {
    StarField field;
    field.width = pointing.width;
    field.height = pointing.height;
    field.psf_sigma = options.psf_sigma;
    field.sky = options.sky;
    field.gradient_x = options.gradient_x;
    field.gradient_y = options.gradient_y;
    field.read_noise = options.read_noise;
    field.hot_pixels = options.hot_pixels;
    field.seed = options.seed;
    field.stars.reserve(stars.size());
    for (const ImageStar& s : stars) field.stars.push_back({s.x, s.y, flux_of_magnitude(s.mag, options)});
    return write_fits(path, fits_layout(field), render_star_field(field));
}

}  // namespace vesquin::render
