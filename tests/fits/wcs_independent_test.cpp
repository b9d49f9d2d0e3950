// Our WCS cards read by independent, well-kept FITS and WCS code from Debian: wcslib's
// wcsware turns pixels into sky positions, fitsverify checks the files. The sky positions
// must agree with our own plate model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "fits/header_update.h"
#include "fits/wcs_cards.h"
#include "fits/wcs_file.h"
#include "solve/geometry.h"
#include "solve/tan_sip.h"
#include "tests/fits/fits_files.h"
#include "tools/render/fits_writer.h"
#include "tests/support/sky_distance.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// command -v exits with 0 only when the shell finds the name; all of its output is discarded.
bool tool_installed(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string run(const std::string& command) {
    // The unique_ptr closes the pipe with pclose on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string output;
    // A failed popen gives empty output. independent_sky then fails its count check, and
    // fitsverify_errors returns -1.
    if (!pipe) return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    return output;
}

using test::separation_arcsec;

struct Pointing {
    const char* name;
    double ra0, dec0;
    int width, height;
    double scale_arcsec_px, rotation_deg;
};

// A cubic plate model: scale, rotation, an offset tangent point and a few arcseconds of
// distortion at the field's edge.
Solution distorted_solution(const Pointing& p) {
    Solution s;
    s.ok = true;
    s.ra0 = p.ra0;
    s.dec0 = p.dec0;
    // norm is half the longer side: 3000 x 2000 gives 1500, and at 1.8"/px k comes to 2700 arcsec
    // per unit.
    s.norm = std::max(p.width, p.height) / 2.0;
    // c and n are the cosine and sine of the rotation. The four linear coefficients below scale by
    // k and turn by that angle.
    double c = std::cos(p.rotation_deg * M_PI / 180.0), n = std::sin(p.rotation_deg * M_PI / 180.0);
    double k = p.scale_arcsec_px * s.norm;  // arcsec per unit of u or v
    // Constant terms of 40 and -25 arcsec put the tangent point off the field's centre.
    s.cx[0] = 40.0;
    s.cy[0] = -25.0;
    s.cx[2] = -k * c;  // east to the left, as in most images
    s.cx[1] = k * n;
    s.cy[2] = k * n;
    s.cy[1] = k * c;
    const double cubic_x[7] = {3.0, -2.0, 1.5, 4.0, -1.0, 2.0, -3.0};
    const double cubic_y[7] = {-1.5, 2.5, -2.0, 1.0, 3.5, -2.5, 2.0};
    // The same seven distortion coefficients serve every pointing, so only the position, scale,
    // size and rotation vary between cases.
    for (int t = 3; t < 10; ++t) {
        s.cx[t] = cubic_x[t - 3];
        s.cy[t] = cubic_y[t - 3];
    }
    derive_pointing(s);
    return s;
}

struct Pixel {
    double x, y;  // 0-based
};

std::vector<Pixel> pixel_grid(int width, int height) {
    std::vector<Pixel> pixels;
    for (int j = 0; j <= 6; ++j)
        for (int i = 0; i <= 8; ++i) pixels.push_back({i * (width - 1) / 8.0, j * (height - 1) / 6.0});
    return pixels;
}

// Sky positions (degrees) that wcsware computes for the pixels from the file's cards.
std::vector<SkyCoord> independent_sky(const std::string& fits_path, const std::vector<Pixel>& pixels,
                                      const std::string& folder) {
    const std::string input = folder + "/pixels.txt";
    {
        std::ofstream out(input);
        // Seventeen significant digits write each double so that it reads back exactly.
        out.precision(17);
        for (const auto& p : pixels) out << p.x + 1.0 << " " << p.y + 1.0 << "\n";  // FITS pixels are 1-based
    }
    // Standard error is merged into the output, so wcsware's messages show up if the count check
    // fails.
    std::string output = run("wcsware -x '" + fits_path + "' < '" + input + "' 2>&1");
    std::vector<SkyCoord> sky;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        auto at = line.find("World:");
        if (at == std::string::npos) continue;
        SkyCoord c;
        // Only lines containing "World:" carry a result. The two numbers after it, separated by a
        // comma, are read as RA and Dec.
        if (std::sscanf(line.c_str() + at + 6, "%lf , %lf", &c.ra, &c.dec) == 2) sky.push_back(c);
    }
    // A short or empty result is reported together with wcsware's raw output.
    EXPECT_EQ(sky.size(), pixels.size()) << output;
    return sky;
}

// Our own evaluation of a linear TAN system's cards.
SkyCoord linear_sky(const CentreWcs& w, const Pixel& p) {
    // CRPIX is 1-based, so 1 is added to the 0-based pixel before the offset is taken. The CD
    // product is in degrees and is turned into arcseconds for tan_unproject.
    double dx = p.x + 1.0 - w.crpix1, dy = p.y + 1.0 - w.crpix2;
    return tan_unproject(3600.0 * (w.cd1_1 * dx + w.cd1_2 * dy), 3600.0 * (w.cd2_1 * dx + w.cd2_2 * dy), w.crval1,
                         w.crval2);
}

int fitsverify_errors(const std::string& path) {
    std::string output = run("fitsverify '" + path + "' 2>&1");
    auto at = output.find("Verification found");
    // -1 marks output without a readable summary line, so a missing or failing tool cannot pass as
    // zero errors.
    if (at == std::string::npos) return -1;
    int warnings = 0, errors = 0;
    if (std::sscanf(output.c_str() + at, "Verification found %d warning(s) and %d error(s)", &warnings, &errors) != 2)
        return -1;
    // Only errors are counted; warnings are allowed. On any error the full report is logged.
    if (errors != 0) ADD_FAILURE() << output;
    return errors;
}

// The three fields differ in size, pixel scale and hemisphere, with rotations of 25, -140 and 95
// degrees. The second sits across RA 0, where RA wraps from 360 to 0.
const Pointing kPointings[] = {
    {"Orion", 83.6, -5.4, 3000, 2000, 1.8, 25.0},
    {"north, across RA 0", 359.95, 71.0, 1200, 800, 4.5, -140.0},
    {"south", 120.0, -62.0, 2048, 2048, 0.9, 95.0},
};

// Compares wcsware's positions with our plate model (and with our own reading of the
// linear cards); returns the worst differences in arcseconds.
struct Residuals {
    double to_plate = 0.0;
    double to_linear = 0.0;
    double linear_model_error = 0.0;  // our linear system against our plate model
};

Residuals compare(const Solution& s, const Pointing& p, const CentreWcs& centre, const std::vector<Pixel>& pixels,
                  const std::vector<SkyCoord>& sky) {
    Residuals r;
    // The loop stops at the shorter list, so a short wcsware result is never read past its end.
    // independent_sky has already reported the mismatch in size.
    for (std::size_t i = 0; i < sky.size() && i < pixels.size(); ++i) {
        SkyCoord plate = pixel_to_sky(s, p.width, p.height, pixels[i].x, pixels[i].y);
        SkyCoord linear = linear_sky(centre, pixels[i]);
        r.to_plate = std::max(r.to_plate, separation_arcsec(plate.ra, plate.dec, sky[i].ra, sky[i].dec));
        r.to_linear = std::max(r.to_linear, separation_arcsec(linear.ra, linear.dec, sky[i].ra, sky[i].dec));
        r.linear_model_error =
            std::max(r.linear_model_error, separation_arcsec(plate.ra, plate.dec, linear.ra, linear.dec));
    }
    return r;
}

TEST(WcsIndependent, WcsFileAgreesWithThePlateModel) {
    if (!tool_installed("wcsware") || !tool_installed("fitsverify")) GTEST_SKIP() << "wcslib-tools or fitsverify missing";
    test::TempDir dir;
    const FitsHeader image_header = {render::card("SIMPLE", "T"), render::card("BITPIX", "16"), render::card("NAXIS", "2"),
                                     render::card("DATE-OBS", "'2024-01-01T20:00:00'")};
    for (const auto& p : kPointings) {
        Solution s = distorted_solution(p);
        TanSipWcs sip = export_tan_sip(s, p.width, p.height, 5);
        CentreWcs centre = centre_wcs(s, p.width, p.height);
        auto pixels = pixel_grid(p.width, p.height);
        // Each pointing writes a TAN-SIP file and a linear file from the same solution, under
        // separate names.
        for (bool with_sip : {true, false}) {
            const std::string path = dir.file(with_sip ? "sip.wcs" : "linear.wcs");
            ASSERT_TRUE(write_wcs_file(path, wcs_cards(sip, centre, with_sip, "vesquin -f image.fits"), image_header));
            // fitsverify must find no errors in the file.
            EXPECT_EQ(fitsverify_errors(path), 0) << p.name;
            auto sky = independent_sky(path, pixels, dir.path);
            Residuals r = compare(s, p, centre, pixels, sky);
            std::printf("%s, %s: worst %.4f\" to the plate model, %.4f\" to our linear cards\n", p.name,
                        with_sip ? "TAN-SIP" : "linear", r.to_plate, r.to_linear);
            if (with_sip) {
                // With SIP, wcslib's positions must match the plate model, distortion included,
                // within 0.05 arcsec at every grid pixel.
                EXPECT_LT(r.to_plate, 0.05) << p.name << ": worst difference in arcsec";
            } else {
                // The linear system misses the distortion; wcslib must read it as we do.
                EXPECT_LT(r.to_linear, 0.05) << p.name << ": worst difference in arcsec";
                // wcslib's distance to the plate model may exceed our linear system's own error by
                // at most the tolerance.
                EXPECT_LT(r.to_plate, r.linear_model_error + 0.05) << p.name << ": worst difference in arcsec";
            }
        }
    }
}

TEST(WcsIndependent, UpdatedImageAgreesAndKeepsItsData) {
    if (!tool_installed("wcsware") || !tool_installed("fitsverify")) GTEST_SKIP() << "wcslib-tools or fitsverify missing";
    test::TempDir dir;
    // This is the pointing across RA 0, at 1200 x 800.
    const Pointing& p = kPointings[1];
    render::FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {p.width, p.height};
    layout.has_bzero = true;
    // The data is 16-bit with BZERO 32768. Each raw value is i*7919 mod 65536, which lies between
    // 0 and 65535, minus 32768, so it stays within -32768 to 32767.
    layout.bzero = 32768;
    // The image already has a CTYPE1 and CRVAL1 of its own, which the filter below must drop
    // before the new cards go in.
    layout.extra_cards = {render::card("CTYPE1", "'RA---TAN'"), render::card("CRVAL1", "1.0"),
                        render::card("DATE-OBS", "'2024-01-01T20:00:00'")};
    std::vector<double> raw(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>(static_cast<std::int64_t>(i * 7919 % 65536) - 32768);
    const std::string path = dir.file("image.fits");
    ASSERT_TRUE(render::write_fits(path, layout, raw));
    const std::string before = test::read_file(path);
    const FitsHeader old_cards = test::cards_of(before);
    const std::size_t header_size = render::fits_header_bytes(layout).size();

    Solution s = distorted_solution(p);
    TanSipWcs sip = export_tan_sip(s, p.width, p.height, 5);
    CentreWcs centre = centre_wcs(s, p.width, p.height);
    FitsHeader cards;
    // Old WCS cards are removed and every other card keeps its order. The new solution's cards are
    // then appended after them.
    for (const auto& c : old_cards)
        if (!is_wcs_card(c)) cards.push_back(c);
    for (const auto& c : wcs_cards(sip, centre, true, "vesquin -f image.fits -update -sip")) cards.push_back(c);
    update_fits_header(path, old_cards, cards);

    const std::string after = test::read_file(path);
    // The data part is taken to keep its length, before.size() minus the old header. The new
    // header's length is therefore what remains of the new file.
    const std::size_t new_header_size = after.size() - (before.size() - header_size);
    // Each checksum is taken with its own file's header length. Equal values show the pixel bytes
    // came through the header rewrite unchanged.
    EXPECT_EQ(test::checksum(after, new_header_size), test::checksum(before, header_size));
    EXPECT_EQ(fitsverify_errors(path), 0);
    auto pixels = pixel_grid(p.width, p.height);
    // The updated image is checked against the plate model with the same grid and the same 0.05
    // arcsec limit as the .wcs files.
    Residuals r = compare(s, p, centre, pixels, independent_sky(path, pixels, dir.path));
    std::printf("updated image: worst %.4f\" to the plate model\n", r.to_plate);
    EXPECT_LT(r.to_plate, 0.05) << "worst difference in arcsec";
}

}  // namespace
}  // namespace vesquin
