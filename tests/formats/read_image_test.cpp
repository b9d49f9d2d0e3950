// Reading every input kind: the decoded pixels against the ones written, the first image
// HDU, the plain path kept for plain files, and hostile files refused with a reason.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "formats/fits_hdus.h"
#include "formats/image_kind.h"
#include "formats/read_image.h"
#include "tests/formats/picture_writers.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A small plane with a gradient, a few bright pixels and a saturated one.
test::Plane sample_plane(int width = 37, int height = 23) {
    // Values are 1000 + 7c + 13r + (r*c % 5) * 100; for r=2, c=3 that is 1000 + 21 + 26 + 100 =
    // 1147. The largest in 37×23 is 1938, so to_8bit gives levels 12 to 129.
    test::Plane p;
    p.width = width;
    p.height = height;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) p.values.push_back(static_cast<float>(1000 + 7 * c + 13 * r + (r * c % 5) * 100));
    // Index 5 is row 0, column 5; it saturates at 65535, which clamps to level 255.
    p.values[5] = 65535.0f;
    return p;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Pixels are compared exactly, with the expected value multiplied by scale. An ASSERT in this
// helper returns only from the helper, so later checks in the calling test still run.
void expect_pixels(const FitsImage& image, const test::Plane& plane, float scale, const std::string& what) {
    ASSERT_EQ(image.width, plane.width) << what;
    ASSERT_EQ(image.height, plane.height) << what;
    for (std::size_t i = 0; i < plane.values.size(); ++i)
        ASSERT_EQ(image.pixels.pixel_value(static_cast<std::int64_t>(i)), scale * plane.values[i]) << what << " at " << i;
}

TEST(ReadImage, LosslessKindsGiveThePixelsWritten) {
    const test::TempDir dir;
    const test::Plane plane = sample_plane();
    ASSERT_TRUE(test::write_fits_extension(dir.file("rice.fz"), plane, RICE_1));
    ASSERT_TRUE(test::write_fits_extension(dir.file("gzip.fz"), plane, GZIP_1));
    ASSERT_TRUE(test::write_fits_extension(dir.file("hcompress.fz"), plane, HCOMPRESS_1));
    ASSERT_TRUE(test::write_fits_extension(dir.file("extension.fits"), plane, 0));
    ASSERT_TRUE(test::write_tiff(dir.file("mono16.tif"), plane, test::TiffKind::mono16));
    ASSERT_TRUE(test::write_tiff(dir.file("float.tiff"), plane, test::TiffKind::float32));
    ASSERT_TRUE(test::write_png(dir.file("grey16.png"), plane, true));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rice.fz", "tile-compressed FITS"}, {"gzip.fz", "tile-compressed FITS"},
        {"hcompress.fz", "tile-compressed FITS"}, {"extension.fits", "FITS with the image in an extension"},
        {"mono16.tif", "TIFF"}, {"float.tiff", "TIFF"}, {"grey16.png", "PNG"}};
    // All written values are whole numbers no larger than 65535, so 16-bit and float32 round trips
    // must reproduce them exactly.
    for (const auto& [name, kind] : cases) {
        const FitsImage image = read_image(dir.file(name));
        expect_pixels(image, plane, 1.0f, name);
        EXPECT_EQ(image.source_kind, kind) << name;
        // Each of these kinds must give a non-empty reason for refusing an in-place header update.
        EXPECT_NE(in_place_update_refusal(image, name), "") << name;
    }
}

// The last block of a FITS file is often cut short of its 2880 bytes by other writers; the
// reader must not read past the file's end (cfitsio reads memory in whole blocks).
TEST(ReadImage, CompressedFileEndingWithinItsLastBlock) {
    const test::TempDir dir;
    const test::Plane plane = sample_plane();
    ASSERT_TRUE(test::write_fits_extension(dir.file("full.fz"), plane, RICE_1));
    const std::string bytes = file_bytes(dir.file("full.fz"));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The compressed HDU follows the empty primary at primary.next. Its data ends at data_start +
    // data_bytes, which is before the zero padding out to a 2880-byte block.
    const HduHeader primary = read_hdu_header(data, bytes.size(), 0);
    const HduHeader table = read_hdu_header(data, bytes.size(), primary.next);
    const std::uint64_t end = table.data_start + table.data_bytes;
    ASSERT_LT(end, bytes.size());
    // The assertion ensures the cut really falls inside a block; a cut on a block boundary would
    // test nothing.
    ASSERT_NE(end % 2880, 0u);
    render::write_bytes(dir.file("cut.fz"), bytes.substr(0, end));
    expect_pixels(read_image(dir.file("cut.fz")), plane, 1.0f, "cut.fz");
    // One byte less is a damaged tile or truncated data, refused.
    render::write_bytes(dir.file("short.fz"), bytes.substr(0, end - 1));
    EXPECT_THROW(read_image(dir.file("short.fz")), std::runtime_error);
}

TEST(ReadImage, GzipFitsIsTheSameImageAsThePlainFile) {
    const test::TempDir dir;
    render::FitsLayout layout;
    // The raw values are i * 311 % 65536 - 32768; for example, i = 1 gives -32457.
    layout.axes = {9, 7, 2};  // a cube: the planes are summed on both paths
    layout.has_bzero = true;
    layout.bzero = 32768;
    layout.extra_cards = {render::card("DATE-OBS", "'2024-03-01T20:00:00'")};
    std::vector<double> raw;
    for (int i = 0; i < 9 * 7 * 2; ++i) raw.push_back(i * 311 % 65536 - 32768);
    ASSERT_TRUE(render::write_fits(dir.file("plain.fits"), layout, raw));
    // The gzip file holds the plain file's exact bytes, so both reads must agree pixel for pixel.
    ASSERT_TRUE(test::write_gzip_file(dir.file("plain.fits.gz"), file_bytes(dir.file("plain.fits"))));

    const FitsImage plain = read_image(dir.file("plain.fits"));
    const FitsImage packed = read_image(dir.file("plain.fits.gz"));
    EXPECT_EQ(plain.source_kind, "");  // the mapped path, which -update may rewrite
    EXPECT_EQ(packed.source_kind, "gzip-compressed FITS");
    ASSERT_EQ(packed.width, 9);
    ASSERT_EQ(packed.height, 7);
    // 63 = 9 × 7, the single summed plane.
    for (std::int64_t i = 0; i < 63; ++i) ASSERT_EQ(packed.pixels.pixel_value(i), plain.pixels.pixel_value(i)) << i;
    // The observation cards come along, the structure does not.
    bool date = false;
    for (const auto& c : packed.cards) {
        EXPECT_EQ(c.size(), 80u);
        // rfind(x, 0) == 0 is a prefix test, so no card may start with NAXIS and one must start
        // with DATE-OBS.
        EXPECT_NE(c.rfind("NAXIS", 0), 0u) << c;
        date = date || c.rfind("DATE-OBS", 0) == 0;
    }
    EXPECT_TRUE(date);
}

TEST(ReadImage, ColourIsSummedAndRowZeroIsTheTopRow) {
    const test::TempDir dir;
    const test::Plane plane = sample_plane();
    ASSERT_TRUE(test::write_tiff(dir.file("rgb.tif"), plane, test::TiffKind::rgb8));
    ASSERT_TRUE(test::write_png(dir.file("rgb.png"), plane, false));
    // Channels (v, v, v/2) and (v, v/2, v): the sum is 2v + v/2 in whole levels.
    for (const char* name : {"rgb.tif", "rgb.png"}) {
        const FitsImage image = read_image(dir.file(name));
        ASSERT_EQ(image.width, plane.width);
        ASSERT_EQ(image.height, plane.height);
        for (std::size_t i = 0; i < plane.values.size(); ++i) {
            const unsigned char v = test::to_8bit(plane.values[i]);
            // For example, v = 12 gives 24 + 6 = 30, and v = 129 gives 258 + 64 = 322, since v/2
            // is integer division.
            ASSERT_EQ(image.pixels.pixel_value(static_cast<std::int64_t>(i)), 2.0f * v + v / 2) << name << " " << i;
        }
    }
    ASSERT_TRUE(test::write_jpeg(dir.file("grey.jpg"), plane, false));
    const FitsImage jpeg = read_image(dir.file("grey.jpg"));
    ASSERT_EQ(jpeg.width, plane.width);
    // Lossy: the first row (top) and the last row (bottom) differ by 13 x 22 ADU / 8 in the plane.
    double top = 0, bottom = 0;
    for (int c = 0; c < plane.width; ++c) {
        top += jpeg.pixels.pixel_value(c);
        bottom += jpeg.pixels.pixel_value(static_cast<std::int64_t>(plane.height - 1) * plane.width + c);
    }
    // Values grow by 13 per row, so the sums of a reader that stored rows bottom-up would compare
    // the other way.
    EXPECT_LT(top, bottom);
}

TEST(ReadImage, HostileFilesAreRefusedWithTheFileAndAReason) {
    const test::TempDir dir;
    const test::Plane plane = sample_plane(64, 48);
    ASSERT_TRUE(test::write_fits_extension(dir.file("good.fz"), plane, RICE_1));
    ASSERT_TRUE(test::write_png(dir.file("good.png"), plane, true));
    ASSERT_TRUE(test::write_jpeg(dir.file("good.jpg"), plane, true));
    ASSERT_TRUE(test::write_tiff(dir.file("good.tif"), plane, test::TiffKind::mono16));
    const std::string fz = file_bytes(dir.file("good.fz"));
    std::string huge = fz;
    std::string wrong = fz;
    const std::size_t at = fz.find("ZNAXIS1 =");
    ASSERT_NE(at, std::string::npos);
    // Exactly 30 characters are replaced (keyword, then the value right-justified to column 30),
    // so the 80-character card and the file length stay the same.
    huge.replace(at, 30, "ZNAXIS1 =           2000000000");
    wrong.replace(at, 30, "ZNAXIS1 =                  640");  // ten times the tiles' width
    render::write_bytes(dir.file("huge.fz"), huge);
    render::write_bytes(dir.file("wrong.fz"), wrong);
    // Drops the last whole 2880-byte block.
    render::write_bytes(dir.file("cut.fz"), fz.substr(0, fz.size() - 2880));
    // A valid gzip stream whose content is one header block and 1000 bytes of data.
    test::write_gzip_file(dir.file("cut.fits.gz"), fz.substr(0, 2880 + 1000));
    // The gzip magic number followed by bytes that are not a gzip stream.
    render::write_bytes(dir.file("garbage.fits.gz"), std::string("\x1f\x8b") + std::string(3000, 'x'));
    for (const char* name : {"good.png", "good.jpg", "good.tif"}) {
        const std::string bytes = file_bytes(dir.file(name));
        render::write_bytes(dir.file(std::string("cut_") + name), bytes.substr(0, bytes.size() / 2));
    }
    // A header-only primary with NAXIS 0 followed by a block of junk, so there is no image HDU
    // anywhere.
    render::write_bytes(dir.file("empty_primary.fits"), render::fits_header_from_cards(
        {render::card("SIMPLE", "T"), render::card("BITPIX", "8"), render::card("NAXIS", "0")}) + std::string(2880, 'x'));
    for (const char* name : {"huge.fz", "wrong.fz", "cut.fz", "cut.fits.gz", "garbage.fits.gz", "cut_good.png",
                             "cut_good.jpg", "cut_good.tif", "empty_primary.fits"}) {
        const std::string path = dir.file(name);
        try {
            read_image(path);
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            // The message must start with the path followed by ": ", and must contain more than
            // that.
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << name << ": " << message;
            EXPECT_GT(message.size(), path.size() + 4) << name;
            // The path once, in front: the libraries' own texts quote it too.
            EXPECT_EQ(message.find(path, 1), std::string::npos) << name << ": " << message;
        }
    }
}

TEST(ReadImage, KindsAreToldByTheirFirstBytes) {
    const test::TempDir dir;
    const std::vector<std::pair<std::string, ImageKind>> cases = {
        {std::string("SIMPLE  =") + std::string(100, ' '), ImageKind::fits},
        {"\x1f\x8b\x08", ImageKind::gzip},
        {std::string("II*\0", 4) + "xxxx", ImageKind::tiff},
        {std::string("MM\0*", 4) + "xxxx", ImageKind::tiff},
        {"\x89PNG\r\n\x1a\nxx", ImageKind::png},
        {"\xff\xd8\xff\xe0", ImageKind::jpeg},
        {"just text, not an image", ImageKind::other},
        {"", ImageKind::other},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string name = "f";
        // The names are f0 to f7; the assertion keeps i below 10 so each name stays one digit and
        // case 6 stays "f6".
        name.push_back(static_cast<char>('0' + i));
        const std::string path = dir.file(name);
        render::write_bytes(path, cases[i].first);
        EXPECT_EQ(sniff_image_kind(path), cases[i].second) << i;
        ASSERT_LT(i, 10u);
    }
    // A missing file is classed as other rather than causing a throw.
    EXPECT_EQ(sniff_image_kind(dir.file("missing")), ImageKind::other);
    // Text goes to the FITS reader, whose message is the one it always gave.
    try {
        read_image(dir.file("f6"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("f6") + ": truncated header");
    }
}

}  // namespace
}  // namespace vesquin
