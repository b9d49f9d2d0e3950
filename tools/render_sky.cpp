// vesquin-render: renders a FITS image of a star catalogue (CSV, or a catalogue folder's
// stars.bin) at a chosen pointing, with the true pointing written beside it, for samples and
// trials of the solver.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "catalogue/catalogue.h"
#include "tools/render/sky_simulator.h"

namespace {

// Printed after an unreadable argument and when a required option is missing.
const char* const kUsage =
    "usage: vesquin-render (--csv FILE|- | --catalogue DIR) --out IMAGE.fits --centre RA DEC --scale ARCSEC_PX\n"
    "         [--rot DEG] [--mirror] [--size W H] [--epoch YEAR] [--catalogue-epoch YEAR]\n"
    "         [--radial K] [--seed N] [--stars-out FILE]\n"
    "Reads ra,dec,pmra,pmdec,mag (header line naming them; degrees, mas/yr), projects the\n"
    "stars gnomonically, renders them with noise into a 16-bit FITS image and writes the\n"
    "true pointing to IMAGE.fits.truth (key=value lines). --catalogue reads the stars of a\n"
    "catalogue folder around the centre instead (positions at their stored epoch).\n";

// Accepts the text only when strtod consumes all of it, so "12abc" and an empty string are
// refused, while leading whitespace is skipped by strtod and accepted.
bool number(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

// has_centre and has_scale record whether those required options were given, since the Pointing
// fields they set have defaults that can't tell.
struct Arguments {
    std::string csv;
    std::string catalogue;
    std::string out;
    std::string stars_out;
    vesquin::render::Pointing pointing;
    vesquin::render::RenderOptions render;
    bool has_centre = false;
    bool has_scale = false;
};

// Fills `a` from argv; false (after a message) on anything it cannot read.
bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string o = argv[i];
        // True when n more arguments follow the option; an option lacking its values falls through
        // to the error branch with its name.
        auto values = [&](int n) { return i + n < argc; };
        double v1 = 0;
        double v2 = 0;
        if (o == "--csv" && values(1)) {
            a.csv = argv[++i];
        } else if (o == "--catalogue" && values(1)) {
            a.catalogue = argv[++i];
        } else if (o == "--out" && values(1)) {
            a.out = argv[++i];
        } else if (o == "--stars-out" && values(1)) {
            a.stars_out = argv[++i];
        } else if (o == "--centre" && values(2) && number(argv[i + 1], v1) && number(argv[i + 2], v2)) {
            a.pointing.ra_deg = v1;
            a.pointing.dec_deg = v2;
            a.has_centre = true;
            i += 2;
        } else if (o == "--size" && values(2) && number(argv[i + 1], v1) && number(argv[i + 2], v2) && v1 >= 16 &&
                   v2 >= 16 && v1 <= 30000 && v2 <= 30000) {
            // Sizes have been checked to lie in 16..30000 and are truncated here, so 100.7 gives
            // 100.
            a.pointing.width = static_cast<int>(v1);
            a.pointing.height = static_cast<int>(v2);
            i += 2;
        } else if (o == "--scale" && values(1) && number(argv[i + 1], v1) && v1 > 0 && v1 < 1e5) {
            a.pointing.scale_arcsec_px = v1;
            a.has_scale = true;
            ++i;
        } else if (o == "--rot" && values(1) && number(argv[i + 1], v1)) {
            a.pointing.rotation_deg = v1;
            ++i;
        } else if (o == "--mirror") {
            a.pointing.parity = -1;
        } else if (o == "--epoch" && values(1) && number(argv[i + 1], v1)) {
            a.pointing.epoch = v1;
            ++i;
        } else if (o == "--catalogue-epoch" && values(1) && number(argv[i + 1], v1)) {
            a.pointing.catalogue_epoch = v1;
            ++i;
        } else if (o == "--radial" && values(1) && number(argv[i + 1], v1)) {
            a.pointing.radial_k = v1;
            ++i;
        } else if (o == "--seed" && values(1) && number(argv[i + 1], v1) && v1 >= 0) {
            a.render.seed = static_cast<std::uint64_t>(v1);
            ++i;
        } else {
            std::fprintf(stderr, "vesquin-render: cannot read argument %s\n%s", o.c_str(), kUsage);
            return false;
        }
    }
    // Exactly one of --csv and --catalogue must be given (both empty or both set is refused),
    // together with --out, --centre and --scale.
    if (a.csv.empty() == a.catalogue.empty() || a.out.empty() || !a.has_centre || !a.has_scale) {
        std::fputs(kUsage, stderr);
        return false;
    }
    return true;
}

// The stars of a catalogue folder within the image's half diagonal (and a margin) of the
// centre, at the catalogue's own epoch: the stars the solver will look for, exactly.
std::vector<vesquin::render::SkyStar> catalogue_stars(const std::string& folder, const vesquin::render::Pointing& p) {
    const vesquin::Catalogue c = vesquin::open_catalogue(folder, p.catalogue_epoch);
    // Cone radius is the half diagonal in arcseconds plus 20%; 1024 x 768 at 8"/px gives 640 px x
    // 8 x 1.2 = 6144 arcseconds.
    const double radius_arcsec = std::hypot(p.width, p.height) / 2.0 * p.scale_arcsec_px * 1.2;
    std::vector<vesquin::render::SkyStar> stars;
    for (const std::uint32_t k : c.cone_query(p.ra_deg, p.dec_deg, radius_arcsec)) {
        const vesquin::SkyPosition s = c.star_position(k);
        // Proper motions are set to 0, so these positions are used unchanged whatever the
        // observation epoch.
        stars.push_back({s.ra_deg, s.dec_deg, 0.0, 0.0, vesquin::catalogue_magnitude(c.mag(k))});
    }
    return stars;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    // Exit code 2 for a bad command line, 1 for a failed read or write, 0 otherwise.
    if (!parse(argc, argv, a)) return 2;
    // Reading the CSV or the catalogue can throw; the catch prints the message and returns 1.
    try {
        const auto stars =
            a.catalogue.empty() ? vesquin::render::read_star_csv(a.csv) : catalogue_stars(a.catalogue, a.pointing);
        // The renderer and the optional star list share this one list of stars inside the image.
        const auto seen = vesquin::render::project_stars(stars, a.pointing);
        if (!vesquin::render::render_fits(a.out, seen, a.pointing, a.render)) {
            std::fprintf(stderr, "vesquin-render: cannot write %s\n", a.out.c_str());
            return 1;
        }
        // Written after the image under its name plus .truth; a failure here exits 1 with the
        // image already on disk.
        if (!vesquin::render::write_truth(a.out + ".truth", a.pointing)) {
            std::fprintf(stderr, "vesquin-render: cannot write %s.truth\n", a.out.c_str());
            return 1;
        }
        if (!a.stars_out.empty() && !vesquin::render::write_star_list(a.stars_out, seen)) {
            std::fprintf(stderr, "vesquin-render: cannot write %s\n", a.stars_out.c_str());
            return 1;
        }
        // The summary goes to stderr: stars that fell inside the image out of all stars read.
        std::fprintf(stderr, "vesquin-render: %zu of %zu stars in %s (%dx%d)\n", seen.size(), stars.size(),
                     a.out.c_str(), a.pointing.width, a.pointing.height);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesquin-render: %s\n", e.what());
        return 1;
    }
    return 0;
}
