// The result files of a native run through the real program: the JSON report against the
// key=value one, the matches against the fit and the truth, the annotated picture, and the
// new FITS file read back by astropy.
#include <cairo.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tests/support/sky_distance.h"
#include "tests/writers/solved_field.h"
#include "writers/annotated_png.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::report_value;

std::vector<std::string> report_keys(const std::string& report) {
    std::vector<std::string> keys;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// Decimals the report prints for a key's value (0 for integers and full-precision values).
double printed_step(const std::string& report, const std::string& key) {
    const std::size_t at = ("\n" + report).find("\n" + key + "=");
    const std::string value = report.substr(at + key.size() + 1, report.find('\n', at) - at - key.size() - 1);
    const std::size_t dot = value.find('.');
    if (dot == std::string::npos || value.find('e') != std::string::npos) return 0.0;
    return std::pow(10.0, -static_cast<double>(value.size() - dot - 1));
}

class RequestedOutputs : public test::SolvedField {};

TEST_F(RequestedOutputs, JsonHoldsEveryReportKeyAndTheTanSipCards) {
    const std::string json_path = dir.file("r.json");
    const test::ProgramResult r = test::vesquin({"--fits", image, "--scale", "8", "-d", catalogue, "--json", json_path});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(test::read_file(json_path));
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    ASSERT_FALSE(keys.empty());
    ASSERT_EQ(keys.back(), "wcs");
    keys.pop_back();
    EXPECT_EQ(keys, report_keys(r.out));
    for (const std::string& key : keys) {
        if (key == "cx" || key == "cy") continue;
        // Within half the last printed digit; the JSON carries every digit.
        const double step = printed_step(r.out, key);
        EXPECT_NEAR(doc[key].get<double>(), report_value(r.out, key), step / 2 + 1e-12) << key;
    }
    std::istringstream cx(r.out.substr(r.out.find("\ncx=") + 4));
    for (int i = 0; i < 10; ++i) {
        double value = 0;
        cx >> value;
        EXPECT_EQ(doc["cx"][i].get<double>(), value) << i;  // both at full precision
    }
    const auto& wcs = doc["wcs"];
    EXPECT_EQ(wcs["CTYPE1"], "RA---TAN-SIP");
    EXPECT_EQ(wcs["A_ORDER"], 3);
    EXPECT_EQ(wcs["PLTSOLVD"], true);
    EXPECT_TRUE(wcs["CD1_1"].is_number());
    EXPECT_LT(test::separation_deg(wcs["CRVAL1"].get<double>(), wcs["CRVAL2"].get<double>(), pointing.ra_deg,
                                   pointing.dec_deg), 0.5);
}

TEST_F(RequestedOutputs, JsonOnStandardOutputReplacesTheReport) {
    test::TempDir empty;
    test::write_empty_catalogue(empty.path);
    for (const bool solved : {true, false}) {
        const test::ProgramResult r =
            test::vesquin({"--fits", image, "--scale", "8", "-d", solved ? catalogue : empty.path, "--json", "-"});
        ASSERT_EQ(r.exit_code, solved ? 0 : 1) << r.out << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out);
        EXPECT_EQ(doc["ok"], solved ? 1 : 0);
        EXPECT_EQ(doc["nx"], 800);
        EXPECT_EQ(doc.contains("wcs"), solved);
        EXPECT_EQ(doc.contains("ra"), solved);
    }
}

TEST_F(RequestedOutputs, AFileThatCannotBeWrittenEndsWithCode34AfterTheReport) {
    test::TempDir empty;
    test::write_empty_catalogue(empty.path);
    const std::string nowhere = dir.file("missing-folder/r.json");
    test::ProgramResult r = test::vesquin({"--fits", image, "--scale", "8", "-d", empty.path, "--json", nowhere});
    EXPECT_EQ(r.exit_code, 34);
    EXPECT_EQ(r.out.rfind("ok=0\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "Error writing " + nowhere + "\n");
    r = test::vesquin({"-f", image, "-d", empty.path, "--json", nowhere});
    EXPECT_EQ(r.exit_code, 34);
    EXPECT_NE(r.out.find("Error writing " + nowhere + "\n"), std::string::npos) << r.out;
    EXPECT_NE(test::read_file(dir.file("field.ini")).find("PLTSOLVD=F"), std::string::npos);
}

TEST_F(RequestedOutputs, MatchesAreTheFitsStarsAndAgreeWithTheTruth) {
    const std::string csv = dir.file("m.csv");
    const test::ProgramResult r = test::vesquin({"--fits", image, "--scale", "8", "-d", catalogue, "--matches", csv});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    std::istringstream in(test::read_file(csv));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "x,y,ra,dec,mag,residual_arcsec");
    int rows = 0;
    double sum2 = 0.0, worst_arcsec = 0.0;
    while (std::getline(in, line)) {
        double x, y, ra, dec, mag, residual;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &x, &y, &ra, &dec, &mag, &residual), 6) << line;
        double true_ra = 0, true_dec = 0;
        render::pixel_to_sky(pointing, x, y, true_ra, true_dec);
        worst_arcsec = std::max(worst_arcsec, test::separation_deg(ra, dec, true_ra, true_dec) * 3600.0);
        EXPECT_GE(mag, 4.0);
        EXPECT_LE(mag, 10.6);
        sum2 += residual * residual;
        ++rows;
    }
    // The pairs of the final fit itself: as many as it matched, their residuals its rms
    // (printed to 5 decimals).
    EXPECT_EQ(rows, report_value(r.out, "matched"));
    EXPECT_NEAR(std::sqrt(sum2 / rows), report_value(r.out, "rms"), 1e-5);
    // Every catalogue star within a pixel of where the camera saw the detected star.
    EXPECT_LT(worst_arcsec, pointing.scale_arcsec_px) << "worst pair " << worst_arcsec << " arcsec";
}

// Pixels of one colour in a cairo RGB24 picture.
int count_colour(cairo_surface_t* s, const unsigned char (&rgb)[3]) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const std::uint32_t want = (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    int n = 0;
    for (int r = 0; r < cairo_image_surface_get_height(s); ++r)
        for (int c = 0; c < cairo_image_surface_get_width(s); ++c)
            n += (reinterpret_cast<const std::uint32_t*>(data + r * stride)[c] & 0xFFFFFF) == want;
    return n;
}

TEST_F(RequestedOutputs, AnnotatedPictureShowsTheImageTheStarsAndTheGrid) {
    const std::string png = dir.file("a.png");
    const test::ProgramResult r = test::vesquin({"--fits", image, "--scale", "8", "-d", catalogue, "--annotate", png});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), 800);
    EXPECT_EQ(cairo_image_surface_get_height(s), 600);
    // A 1.3 x 1.0 degree field gets grid lines every 15' at least: hundreds of grid pixels.
    EXPECT_GT(count_colour(s, AnnotationColours::grid), 1000);
    EXPECT_GT(count_colour(s, AnnotationColours::detected), 20 * report_value(r.out, "stars"));
    EXPECT_GT(count_colour(s, AnnotationColours::catalogue), 10 * report_value(r.out, "matched"));
    cairo_surface_destroy(s);
}

// For each pair of files: the largest difference (degrees) between astropy's world positions
// of a set of pixels under the WCS of their primary headers, and whether a DSS plate
// solution or a foreign card is left in the first.
const char* const kCompareWcs =
    "import sys, warnings\n"
    "warnings.simplefilter('ignore')\n"
    "from astropy.io import fits\n"
    "from astropy.wcs import WCS\n"
    "pix = [[0, 0], [799, 0], [0, 599], [799, 599], [400, 300], [123.4, 456.7]]\n"
    "for a, b in zip(sys.argv[1::2], sys.argv[2::2]):\n"
    "    ha, hb = fits.getheader(a), fits.getheader(b)\n"
    "    wa, wb = WCS(ha).all_pix2world(pix, 0), WCS(hb).all_pix2world(pix, 0)\n"
    "    print('%.3e %s %s' % (abs(wa - wb).max(), 'AMDX1' in ha, ha['CTYPE1']))\n";

TEST_F(RequestedOutputs, NewFitsReadByAstropyEqualsTheWcsFileAndKeepsTheData) {
    const std::string before = test::read_file(image);
    std::vector<std::string> pairs;
    for (const char* sip : {"lin", "sip"}) {
        const std::string base = dir.file(sip);
        std::vector<std::string> args = {"-f", image, "-fov", "1.3333333", "-d", catalogue, "-o", base, "--new-fits",
                                         base + ".fits"};
        if (std::string(sip) == "sip") args.push_back("-sip");
        const test::ProgramResult r = test::vesquin(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_TRUE(test::read_file(image) == before);  // the original is left alone
        pairs.insert(pairs.end(), {base + ".fits", base + ".wcs"});
        // The data after the header are the original's, byte for byte.
        const std::string bytes = test::read_file(base + ".fits");
        const std::size_t data_blocks = (800u * 600u * 2u + 2879u) / 2880u * 2880u;
        EXPECT_TRUE(bytes.substr(bytes.size() - data_blocks) == before.substr(before.size() - data_blocks));
    }
    const test::ProgramResult compared = test::python(kCompareWcs, pairs);
    ASSERT_EQ(compared.exit_code, 0) << compared.err;
    EXPECT_EQ(compared.out, "0.000e+00 False RA---TAN\n0.000e+00 False RA---TAN-SIP\n");
}

TEST(AnnotatedPicture, LargeImagesAreBinnedToAtMost2000Pixels) {
    const test::TempDir dir;
    std::vector<float> values(4100u * 900u, 100.0f);
    const FitsImage image = decoded_image(4100, 900, std::move(values));
    Solution s;
    s.ok = true;
    s.ra = s.ra0 = 10.0;
    s.dec = s.dec0 = 20.0;
    s.norm = 2050.0;
    s.cx[2] = 2.0 * s.norm;  // 2"/px, north along +y
    s.cy[1] = 2.0 * s.norm;
    ASSERT_TRUE(write_annotated_png(dir.file("big.png"), image, {2050.0}, {450.0}, {}, s));
    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("big.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 1366);  // factor 3
    EXPECT_EQ(cairo_image_surface_get_height(png), 300);
    EXPECT_GT(count_colour(png, AnnotationColours::grid), 300);
    EXPECT_GT(count_colour(png, AnnotationColours::detected), 10);
    cairo_surface_destroy(png);
}

}  // namespace
}  // namespace vesquin
