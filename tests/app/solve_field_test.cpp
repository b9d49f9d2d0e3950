// vesquin-solve-field called the way programs call astrometry.net's solve-field: SIRIL with
// an xylist, KStars/StellarSolver with an image, INDI reading only standard output. The
// result files are read back with astropy and compared with the rendered sky's truth.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/rendered_field.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"

namespace vesquin {
namespace {

using test::parse_report;
using test::ProgramResult;
using test::read_file;
using test::Report;
using test::report_number;

ProgramResult solve_field(std::vector<std::string> arguments, const std::string& folder = "") {
    return test::run_program(VESQUIN_SOLVE_FIELD_EXE, arguments, folder);
}

// Runs the astropy checks, each "LABEL:MODE:FILE[:POINTS]"; the keys come back as LABEL.KEY.
Report check(const std::vector<std::string>& arguments) {
    const ProgramResult r = test::run_program(
        "/usr/bin/python3", [&] {
            std::vector<std::string> all = {std::string(VESQUIN_SOURCE_DIR) + "/tests/support/solve_field_check.py"};
            all.insert(all.end(), arguments.begin(), arguments.end());
            return all;
        }());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return parse_report(r.out);
}

// The number after `prefix` on the first line that holds it; NaN when none does.
double number_after(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix);
    return at == std::string::npos ? std::nan("") : std::strtod(text.c_str() + at + prefix.size(), nullptr);
}

class SolveField : public test::RenderedField<1024, 768> {
protected:
    // "x y ra dec" of a 5 x 5 grid over the image, from the rendering's exact camera.
    std::string truth_points() {
        const std::string path = dir.file("truth.txt");
        std::FILE* f = std::fopen(path.c_str(), "w");
        for (int j = 0; j < 5; ++j) {
            for (int i = 0; i < 5; ++i) {
                const double x = i * 1023.0 / 4, y = j * 767.0 / 4;
                double ra = 0.0, dec = 0.0;
                render::pixel_to_sky(pointing, x, y, ra, dec);
                std::fprintf(f, "%.6f %.6f %.12f %.12f\n", x, y, ra, dec);
            }
        }
        std::fclose(f);
        return path;
    }

    // An xylist as SIRIL writes it: X, Y (1-based), FLUX, BACKGROUND, IMAGEW/IMAGEH.
    void write_siril_xylist(const std::string& path) {
        const std::vector<render::ImageStar> stars = render::project_stars(render::test_sky(), pointing);
        fitsfile* f = nullptr;
        int status = 0;
        fits_create_diskfile(&f, path.c_str(), &status);
        long none[1] = {0};
        fits_create_img(f, BYTE_IMG, 0, none, &status);
        char* names[] = {const_cast<char*>("X"), const_cast<char*>("Y"), const_cast<char*>("FLUX"),
                         const_cast<char*>("BACKGROUND")};
        char* forms[] = {const_cast<char*>("1E"), const_cast<char*>("1E"), const_cast<char*>("1E"),
                         const_cast<char*>("1E")};
        fits_create_tbl(f, BINARY_TBL, 0, 4, names, forms, nullptr, nullptr, &status);
        int w = pointing.width, h = pointing.height;
        fits_write_key(f, TINT, "IMAGEW", &w, nullptr, &status);
        fits_write_key(f, TINT, "IMAGEH", &h, nullptr, &status);
        // Faintest first: the -s FLUX sort must bring the bright ones to the front.
        long row = 1;
        for (auto it = stars.rbegin(); it != stars.rend(); ++it, ++row) {
            const double values[] = {it->x + 1.0, it->y + 1.0, 1e6 * std::pow(10.0, -0.4 * it->mag), 100.0};
            for (int c = 0; c < 4; ++c) fits_write_col(f, TDOUBLE, c + 1, row, 1, 1, const_cast<double*>(&values[c]), &status);
        }
        fits_close_file(f, &status);
        ASSERT_EQ(status, 0);
    }

    std::string hint_ra() const { return std::to_string(pointing.ra_deg + 0.7); }
    std::string hint_dec() const { return std::to_string(pointing.dec_deg - 0.4); }
};

// SIRIL: an xylist with its fixed argument list; success is the "Field center" line, then
// NAME.wcs beside the list is read with wcslib (here astropy).
TEST_F(SolveField, SirilXylistCall) {
    const std::string list = dir.file("siril.xyls");
    write_siril_xylist(list);
    const ProgramResult r = solve_field({"--catalogue", catalogue, "-C", "stop", "--temp-axy", "-p", "-O", "-N", "none",
                                         "-R", "none", "-M", "none", "-B", "none", "-U", "none", "-S", "none",
                                         "--crpix-center", "-s", "FLUX", "-u", "arcsecperpix", "-L", "7.600", "-H",
                                         "8.400", "-T", "--ra", hint_ra(), "--dec", hint_dec(), "--radius", "5.0",
                                         list});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\nField center: (RA,Dec) = ("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Did not solve"), std::string::npos);
    // Only the options it cannot honour are noted, once each.
    EXPECT_NE(r.err.find("ignoring --cancel"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ignoring --no-tweak"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ignoring --match"), std::string::npos) << r.err;  // "none" asks for nothing

    const Report wcs = check({"w:wcs:" + dir.file("siril.wcs") + ":" + truth_points()});
    EXPECT_LT(report_number(wcs, "w.max_px"), 1.0);
    EXPECT_NEAR(report_number(wcs, "w.crpix1"), 513.0, 1.0);  // --crpix-center
    EXPECT_NEAR(report_number(wcs, "w.crpix2"), 385.0, 1.0);
    EXPECT_EQ(wcs.at("w.ctype1"), "RA---TAN-SIP");
    for (const char* absent : {"siril.solved", "siril.axy", "siril.corr", "siril.new"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(absent))) << absent;
}

// StellarSolver (KStars): an image, its always-given options and output names, scale in
// degrees of width; it checks the exit code and BASE.solved, then reads BASE.wcs.
TEST_F(SolveField, StellarSolverImageCall) {
    const std::string base = dir.file("solver");
    const double width_deg = pointing.width * pointing.scale_arcsec_px / 3600.0;
    const ProgramResult r = solve_field(
        {"--catalogue", catalogue, "-O", "--no-plots", "--no-verify", "--crpix-center", "--match", "none", "--corr",
         "none", "--new-fits", "none", "--rdls", "none", "--odds-to-solve", "1e+09", "--odds-to-tune-up", "1e+06",
         "--no-remove-lines", "--uniformize", "0", "--backend-config", base + ".cfg", "--cancel", base + ".cancel",
         "--solved", base + ".solved", "-W", base + ".wcs", "-L", std::to_string(width_deg * 0.9), "-H",
         std::to_string(width_deg * 1.1), "-u", "degwidth", "-3", hint_ra(), "-4", hint_dec(), "-5", "5",
         "--downsample", "2", "--fits-image", "--axy", base + ".axy", "--keep-xylist", base + ".xyls", image});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(base + ".solved"), std::string(1, '\x01'));
    const Report files = check({"w:wcs:" + base + ".wcs:" + truth_points(), "a:axy:" + base + ".axy"});
    EXPECT_LT(report_number(files, "w.max_px"), 1.0);
    EXPECT_EQ(files.at("w.imagew"), "1024");
    EXPECT_EQ(files.at("w.imageh"), "768");
    EXPECT_EQ(files.at("a.columns"), "X,Y,FLUX,BACKGROUND");
    EXPECT_GE(report_number(files, "a.rows"), 20.0);
    EXPECT_EQ(files.at("a.imagew"), "1024");
    EXPECT_FALSE(std::filesystem::exists(dir.file("field.new")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("field.corr")));
}

// Default names beside the image; INDI's reading of standard output; the matched stars.
TEST_F(SolveField, DefaultOutputsAndTheLinesCallersRead) {
    const ProgramResult r = solve_field({"--catalogue", catalogue, "-p", "-L", "7.5", "-H", "8.5", "-u", "app", image});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"field.wcs", "field.solved", "field.new", "field.corr", "field.axy"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.file("field-ngc.png")));  // -p
    // INDI's sscanf patterns; the truth: centre (150, 30), 8"/px, not mirrored.
    double ra = 0.0, dec = 0.0;
    const std::size_t centre = r.out.find("Field center: (RA,Dec) = (");
    ASSERT_NE(centre, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + centre, "Field center: (RA,Dec) = (%lf,%lf)", &ra, &dec), 2);
    EXPECT_NEAR(ra, 150.0, 0.01);
    EXPECT_NEAR(dec, 30.0, 0.01);
    EXPECT_NEAR(number_after(r.out, "pixel scale "), 8.0, 0.01);
    // The rendering puts east on the right with north up (the CD matrix's determinant is
    // positive): astrometry.net's negative parity.
    EXPECT_NE(r.out.find("Field parity: neg\n"), std::string::npos);
    EXPECT_NE(r.out.find("Field size: 2.27"), std::string::npos) << r.out;  // 1024 x 8" in degrees
    // Rotated 20 degrees: +y points 20 degrees from north toward east or west.
    EXPECT_NEAR(std::fabs(number_after(r.out, "Field rotation angle: up is ")), 20.0, 0.2) << r.out;

    const std::string truth = truth_points();
    const Report files = check({"c:corr:" + dir.file("field.corr"), "w:wcs:" + dir.file("field.wcs") + ":" + truth,
                                "n:wcs:" + dir.file("field.new") + ":" + truth});
    EXPECT_EQ(files.at("c.columns"), "field_x,field_y,field_ra,field_dec,index_x,index_y,index_ra,index_dec,"
                                     "index_id,field_id,match_weight,FLUX,BACKGROUND");
    EXPECT_GE(report_number(files, "c.rows"), 20.0);
    EXPECT_LT(report_number(files, "c.max_px"), 1.0);
    EXPECT_LT(report_number(files, "w.max_px"), 1.0);
    EXPECT_LT(report_number(files, "n.max_px"), 1.0);
}

// A tile-compressed image is also an empty primary array and a binary table: it is solved as
// the image it is, not read as an xylist.
TEST_F(SolveField, TileCompressedImageIsAnImage) {
    const std::string packed = dir.file("packed.fits");
    fitsfile *in = nullptr, *out = nullptr;
    int status = 0;
    fits_open_diskfile(&in, image.c_str(), READONLY, &status);
    fits_create_file(&out, (packed + "[compress R]").c_str(), &status);
    fits_copy_hdu(in, out, 0, &status);
    fits_close_file(out, &status);
    fits_close_file(in, &status);
    ASSERT_EQ(status, 0);
    const ProgramResult r = solve_field({"--catalogue", catalogue, "-p", "-L", "7.5", "-H", "8.5", "-u", "app", packed});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir.file("packed.solved")), std::string(1, '\x01')) << r.out;
}

// Refusals before any file is touched, and a search without a solution: no BASE.solved,
// not even a stale one, and the exit code solve-field gives (0). Every refusal names its
// reason, which shows that it stopped at that check.
TEST_F(SolveField, RefusalsAndAnUnsolvedField) {
    struct Case {
        std::vector<std::string> arguments;
        int code;
        const char* message;
    };
    const std::string wcs = dir.file("field.wcs");
    ASSERT_TRUE(render::write_bytes(wcs, "keep"));
    const std::vector<Case> cases = {
        {{}, 2, "no input file given"},
        {{"--frobnicate", image}, 2, "unknown option --frobnicate"},
        {{"-u", "parsecs", image}, 2, "invalid value 'parsecs' for --scale-units"},
        {{"--ra", "12:xx", image}, 2, "invalid value '12:xx' for --ra"},
        {{"-L"}, 2, "option -L needs a value"},
        {{"--catalogue", catalogue, image}, 2, "already exists; use --overwrite"},
        {{"--catalogue", catalogue, "-O", "-W", image, image}, 2, "would overwrite the input"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = solve_field(c.arguments);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_file(wcs), "keep");

    // A catalogue without stars: searched, not solved. The earlier run's files go first.
    const std::string empty = dir.file("empty");
    std::filesystem::create_directory(empty);
    test::write_empty_catalogue(empty);
    ASSERT_TRUE(render::write_bytes(dir.file("field.solved"), std::string(1, '\x01')));
    const ProgramResult r = solve_field({"--catalogue", empty, "-O", image});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("Did not solve"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("field.solved")));
    EXPECT_FALSE(std::filesystem::exists(wcs));
    EXPECT_TRUE(std::filesystem::exists(dir.file("field.axy")));       // the detections were made
    EXPECT_TRUE(std::filesystem::exists(dir.file("field-objs.png")));  // and drawn
}

// --parity and --cpulimit reach the search: the rendering's parity solves, the other one is
// searched without a solution, and a limit already spent leaves the frame unsolved.
TEST_F(SolveField, ParityAndTimeLimitReachTheSearch) {
    struct Case {
        std::vector<std::string> options;
        bool solved;
    };
    const std::vector<Case> cases = {
        {{"--parity", "neg"}, true},
        {{"--parity", "both"}, true},
        {{"--parity", "pos"}, false},
        {{"--cpulimit", "0.000001"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--catalogue", catalogue, "-O", "-p", "-L", "7.5", "-H", "8.5", "-u", "app"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(image);
        const ProgramResult r = solve_field(arguments);
        EXPECT_EQ(r.exit_code, 0) << c.options[0] << ": " << r.err;
        EXPECT_EQ(std::filesystem::exists(dir.file("field.solved")), c.solved) << c.options[0] << " " << c.options[1];
        EXPECT_EQ(r.out.find("Did not solve") != std::string::npos, !c.solved) << r.out;
    }
}

}  // namespace
}  // namespace vesquin
