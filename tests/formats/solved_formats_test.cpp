// Every input kind through the real program on one rendered field: solved within one pixel
// of the truth; hostile files end with code 16 and leave nothing behind; -update refuses a
// file it cannot rewrite in place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "tests/app/run_fixture.h"
#include "tests/formats/picture_writers.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/catalogue_cache.h"

namespace vesquin {
namespace {

// Renders one 800×600 field into field.fits for each test and copies its first plane into plane,
// so every writer re-encodes the same pixels.
class SolvedFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body.
        if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        catalogue = test::cached_catalogue(test::kCatalogueBuilder, render::test_sky());
        pointing = render::test_field(800, 600);
        ASSERT_TRUE(render::render_fits(dir.file("field.fits"), render::project_stars(render::test_sky(), pointing), pointing));
        const FitsImage image = read_fits_image(dir.file("field.fits"));
        plane.width = image.width;
        plane.height = image.height;
        // Copies only the first plane_pixels values, row 0 first.
        for (std::int64_t i = 0; i < image.pixels.plane_pixels; ++i) plane.values.push_back(image.pixels.pixel_value(i));
    }
    std::string catalogue;
    render::Pointing pointing;
    test::TempDir dir;
    test::Plane plane;
};

// One input kind: the file name and how it is written from the rendered field.
struct InputKind {
    const char* name;
    // The FITS path is passed as well, so the gzip case can copy field.fits byte for byte while
    // the others re-encode plane.
    bool (*write)(const std::string& path, const test::Plane& plane, const std::string& fits_path);
};

class SolvedKind : public SolvedFormats, public ::testing::WithParamInterface<InputKind> {};

const InputKind kKinds[] = {
    {"field.fits.gz", [](const std::string& p, const test::Plane&, const std::string& fits) {
         return test::write_gzip_file(p, test::read_file(fits)); }},
    {"rice.fz", [](const std::string& p, const test::Plane& plane, const std::string&) {
         // Only this case adds a DATE-OBS card.
         return test::write_fits_extension(p, plane, RICE_1, {{"DATE-OBS", "2026-01-01"}}); }},
    {"hcompress.fz", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_fits_extension(p, plane, HCOMPRESS_1); }},
    {"gzip.fz", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_fits_extension(p, plane, GZIP_1); }},
    {"extension.fits", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_fits_extension(p, plane, 0); }},
    {"mono16.tif", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_tiff(p, plane, test::TiffKind::mono16); }},
    {"float.tif", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_tiff(p, plane, test::TiffKind::float32); }},
    {"rgb8.tif", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_tiff(p, plane, test::TiffKind::rgb8); }},
    {"grey16.png", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_png(p, plane, true); }},
    {"rgb8.png", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_png(p, plane, false); }},
    {"colour.jpg", [](const std::string& p, const test::Plane& plane, const std::string&) {
         return test::write_jpeg(p, plane, true); }},
};

// The picture's row 0 is its top row and the FITS's row 0 its first stored row: the same
// pixel array, so the same pointing, whatever the container.
TEST_P(SolvedKind, SolvesWithinOnePixelOfTheTruth) {
    const InputKind& kind = GetParam();
    ASSERT_TRUE(kind.write(dir.file(kind.name), plane, dir.file("field.fits")));
    const test::ProgramResult r = test::vesquin({"--fits", dir.file(kind.name), "--scale", "8", "-d", catalogue});
    ASSERT_EQ(r.exit_code, 0) << kind.name << "\n" << r.out << r.err;
    // The separation is computed in degrees and multiplied by 3600 to get arcseconds; comparing it
    // to scale_arcsec_px means within one pixel.
    const double off_arcsec = test::separation_deg(test::report_value(r.out, "ra"), test::report_value(r.out, "dec"),
                                                   pointing.ra_deg, pointing.dec_deg) * 3600.0;
    EXPECT_LT(off_arcsec, pointing.scale_arcsec_px) << kind.name << ": " << off_arcsec << " arcsec from the truth";
    EXPECT_NEAR(test::report_value(r.out, "scale"), 8.0, 0.01) << kind.name;
}

// gtest parameter names allow only letters, digits and underscores, so "field.fits.gz" becomes
// "field_fits_gz".
INSTANTIATE_TEST_SUITE_P(Kinds, SolvedKind, ::testing::ValuesIn(kKinds), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
});

TEST_F(SolvedFormats, LegacyRunOnACompressedFileWritesItsFilesAndUpdateIsRefused) {
    ASSERT_TRUE(test::write_fits_extension(dir.file("rice.fz"), plane, RICE_1));
    const std::string before = test::read_file(dir.file("rice.fz"));
    // 1.3333333 degrees is 4800 arcseconds, which is 600 rows at 8 arcseconds per pixel.
    test::ProgramResult r = test::vesquin({"-f", dir.file("rice.fz"), "-fov", "1.3333333", "-d", catalogue});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("rice.wcs")));
    EXPECT_NE(test::read_file(dir.file("rice.ini")).find("PLTSOLVD=T"), std::string::npos);

    // With -update the run must fail with code 34 and print the refusal reason.
    r = test::vesquin({"-f", dir.file("rice.fz"), "-fov", "1.3333333", "-d", catalogue, "-update"});
    EXPECT_EQ(r.exit_code, 34) << r.out;
    EXPECT_NE(r.out.find("Error updating the header: " + dir.file("rice.fz") +
                         ": cannot update the header in place (tile-compressed FITS)"),
              std::string::npos) << r.out;
    // The rice.wcs from the first run must be gone after the refused update, and the ini must now
    // record PLTSOLVD=F.
    EXPECT_FALSE(std::filesystem::exists(dir.file("rice.wcs")));
    EXPECT_NE(test::read_file(dir.file("rice.ini")).find("PLTSOLVD=F"), std::string::npos);
    // The compressed file must be byte-identical to what it was before either run.
    EXPECT_TRUE(test::read_file(dir.file("rice.fz")) == before);
}

TEST_F(SolvedFormats, NewFitsOfACompressedFileHoldsTheDecodedPixelsAndOurWcs) {
    ASSERT_TRUE(test::write_fits_extension(dir.file("rice.fz"), plane, RICE_1));
    const test::ProgramResult r =
        test::vesquin({"--fits", dir.file("rice.fz"), "--scale", "8", "-d", catalogue, "--new-fits", dir.file("new.fits")});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const test::ProgramResult verify = test::run_program("/usr/bin/fitsverify", {"-q", dir.file("new.fits")});
    // fitsverify -q output must start with "verification OK".
    EXPECT_EQ(verify.out.rfind("verification OK", 0), 0u) << verify.out;
    // astropy: the pixels are the plain file's, and pixel (W/2, H/2) is where the report says.
    const char* const script =
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "from astropy.io import fits\n"
        "from astropy.wcs import WCS\n"
        "new = fits.open(sys.argv[1])[0]\n"
        "print(abs(new.data - fits.getdata(sys.argv[2]).astype(float)).max())\n"
        "print('%.9f %.9f' % tuple(WCS(new.header).all_pix2world([[400.0, 300.0]], 0)[0]))\n";
    const test::ProgramResult astropy =
        test::run_program("/usr/bin/python3", {"-c", script, dir.file("new.fits"), dir.file("field.fits")});
    ASSERT_EQ(astropy.exit_code, 0) << astropy.err;
    double difference = 1, ra = 0, dec = 0;
    // The script prints the largest pixel difference on one line and RA/Dec on the next; sscanf
    // reads all three numbers across the line break.
    ASSERT_EQ(std::sscanf(astropy.out.c_str(), "%lf %lf %lf", &difference, &ra, &dec), 3) << astropy.out;
    EXPECT_EQ(difference, 0.0);
    // The report prints 8 decimals.
    EXPECT_NEAR(ra, test::report_value(r.out, "ra"), 1e-8);
    EXPECT_NEAR(dec, test::report_value(r.out, "dec"), 1e-8);
}

TEST_F(SolvedFormats, HostileCompressedFilesEndWithCode16AndNothingWritten) {
    ASSERT_TRUE(test::write_fits_extension(dir.file("good.fz"), plane, RICE_1));
    const std::string fz = test::read_file(dir.file("good.fz"));
    std::string wrong = fz;
    // The real image has 600 rows; claiming 6000 must be refused.
    wrong.replace(wrong.find("ZNAXIS2 ="), 30, "ZNAXIS2 =                 6000");
    render::write_bytes(dir.file("cut.fz"), fz.substr(0, fz.size() / 2));
    render::write_bytes(dir.file("wrong.fz"), wrong);
    // A valid gzip stream of only the first 50000 bytes of the FITS file.
    test::write_gzip_file(dir.file("cut.fits.gz"), test::read_file(dir.file("field.fits")).substr(0, 50000));
    for (const char* name : {"cut.fz", "wrong.fz", "cut.fits.gz"}) {
        const std::string out = dir.file(std::string(name) + ".out");
        test::ProgramResult r = test::vesquin({"--fits", dir.file(name), "-d", catalogue, "--json", out + ".json",
                                               "--new-fits", out + ".fits", "--matches", out + ".csv"});
        // The new-style options must exit with 16, print nothing and create none of the three
        // requested outputs.
        EXPECT_EQ(r.exit_code, 16) << name << r.out << r.err;
        EXPECT_EQ(r.out, "") << name;
        for (const char* suffix : {".json", ".fits", ".csv"}) EXPECT_FALSE(std::filesystem::exists(out + suffix)) << name;

        // The legacy options report the error on stdout instead, and must not leave a .wcs file.
        r = test::vesquin({"-f", dir.file(name), "-d", catalogue, "-o", out});
        EXPECT_EQ(r.exit_code, 16) << name << r.out;
        EXPECT_NE(r.out.find("Error reading image: " + dir.file(name) + ": "), std::string::npos) << r.out;
        EXPECT_FALSE(std::filesystem::exists(out + ".wcs")) << name;
    }
}

TEST_F(SolvedFormats, FolderBatchPicksUpTheNewExtensions) {
    const std::string folder = dir.file("batch");
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(test::write_fits_extension(folder + "/a.fz", plane, RICE_1));
    // The upper-case extension must still be picked up.
    ASSERT_TRUE(test::write_png(folder + "/b.PNG", plane, true));
    ASSERT_TRUE(test::write_gzip_file(folder + "/c.fits.gz", test::read_file(dir.file("field.fits"))));
    render::write_bytes(folder + "/notes.txt", "not an image");
    render::write_bytes(folder + "/d.gz", "not a FITS file either");
    const test::ProgramResult r = test::vesquin({"-f", folder, "-fov", "1.3333333", "-d", catalogue});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // notes.txt and d.gz are not counted, so 3 of 3 are solved.
    EXPECT_NE(r.out.find("Folder " + folder + ": 3 of 3 solved"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(folder + "/a.wcs"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/b.wcs"));
    // Only the .gz suffix is stripped, so the solution for c.fits.gz is c.fits.wcs.
    EXPECT_TRUE(std::filesystem::exists(folder + "/c.fits.wcs"));
}

}  // namespace
}  // namespace vesquin
