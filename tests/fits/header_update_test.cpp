/*
 * Checks update_fits_header, which rewrites a file's header in place: from the cards that were
 * read and the new cards, it must leave the new cards, an END card and blank padding to a
 * 2880-byte boundary, followed by the old data bytes unchanged. make_image writes a 16-bit image
 * with a pseudo-random data pattern, updated_cards builds new cards the way a caller would, and
 * expected_file assembles the bytes a correct update produces. Success tests compare whole files
 * and list the folder to see that no temporary file remains. Failure tests check the exact error
 * text and that the original bytes are still on disk.
 */
#include "fits/header_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "fits/header_cards.h"
#include "fits/wcs_cards.h"
#include "platform/process.h"
#include "tests/fits/fits_files.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::cards_of;
using test::checksum;
using test::folder_names;
using test::read_file;

// A 16-bit image whose data bytes are a fixed pseudo-random pattern; extra cards make the
// header as long as a case needs.
struct Image {
    std::string path;
    // The whole file as written, so tests can compare or rewrite it.
    std::string bytes;
    FitsHeader cards;
    // Offset where the data begins, always a multiple of 2880.
    std::size_t header_size = 0;
};

// DATE-OBS, CRVAL1 and DATASUM come first, then extra_cards KEYn cards to lengthen the header.
// Pixels come from a linear congruential generator, taking its upper 16 bits as a signed value, so
// the data is the same on every run.
Image make_image(const std::string& path, std::int64_t width, std::int64_t height, int extra_cards) {
    render::FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {width, height};
    layout.extra_cards.push_back(render::card("DATE-OBS", "'2024-01-01T20:00:00'"));
    layout.extra_cards.push_back(render::card("CRVAL1", "10.0", "an old solution"));
    layout.extra_cards.push_back(render::card("DATASUM", "'12345'"));
    for (int i = 0; i < extra_cards; ++i) layout.extra_cards.push_back(render::card("KEY" + std::to_string(i), "1"));
    std::vector<double> raw(static_cast<std::size_t>(width * height));
    std::uint32_t state = 12345;
    for (auto& v : raw) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<double>(static_cast<std::int16_t>(state >> 16));
    }
    Image image;
    image.path = path;
    image.bytes = render::fits_header_bytes(layout) + render::fits_data_bytes(layout, raw);
    image.cards = cards_of(image.bytes);
    image.header_size = render::fits_header_bytes(layout).size();
    EXPECT_TRUE(render::write_bytes(path, image.bytes));
    return image;
}

// What the caller does: the old cards less any WCS, then the new WCS cards.
FitsHeader updated_cards(const FitsHeader& old_cards, const std::string& command_line) {
    FitsHeader cards;
    // is_wcs_card drops the old CRVAL1 and any earlier WCS cards, which keeps repeated updates
    // from piling up cards.
    for (const auto& c : old_cards)
        if (!is_wcs_card(c)) cards.push_back(c);
    CentreWcs centre{83.5, -5.25, 50.5, 40.5, -2.5e-4, 0.0, 0.0, 2.5e-4};
    for (const auto& c : wcs_cards(TanSipWcs{}, centre, false, command_line)) cards.push_back(c);
    return cards;
}

std::string expected_file(const Image& image, const FitsHeader& new_cards) {
    std::string header;
    for (const auto& c : new_cards) header += c;
    header += "END" + std::string(77, ' ');
    // Adding 2879 and dividing rounds up to whole blocks: a 37-card header of 2960 bytes is padded
    // to 5760.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    return header + image.bytes.substr(image.header_size);
}

TEST(HeaderUpdate, SameBlockCountKeepsDataOffset) {
    test::TempDir dir;
    // With no extra cards the new header still fits one block, so the file keeps its size and the
    // data keeps its offset.
    Image image = make_image(dir.file("a.fits"), 100, 80, 0);
    FitsHeader cards = updated_cards(image.cards, "vesquin -f a.fits -update");
    update_fits_header(image.path, image.cards, cards);
    std::string now = read_file(image.path);
    EXPECT_EQ(now.size(), image.bytes.size());
    EXPECT_EQ(now, expected_file(image, cards));
    // checksum from header_size onward compares only the data bytes.
    EXPECT_EQ(checksum(now, image.header_size), checksum(image.bytes, image.header_size));
    // A single name proves no temporary file was left behind.
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"a.fits"});
}

TEST(HeaderUpdate, HeaderGrowingByABlockMovesTheData) {
    test::TempDir dir;
    Image image = make_image(dir.file("b.fits"), 301, 203, 16);  // 24 cards before END
    FitsHeader cards = updated_cards(image.cards, "vesquin -f b.fits -update");
    // One 2880-byte block holds 36 cards; the new cards plus END exceed that, so the header grows
    // a block and the data must move by 2880.
    ASSERT_GT(cards.size() + 1, 36u);
    update_fits_header(image.path, image.cards, cards);
    std::string now = read_file(image.path);
    EXPECT_EQ(now.size(), image.bytes.size() + 2880);
    EXPECT_EQ(now, expected_file(image, cards));
    EXPECT_EQ(checksum(now, image.header_size + 2880), checksum(image.bytes, image.header_size));
    // Kept cards keep their order; DATASUM passes; the old CRVAL1 is gone.
    FitsHeader now_cards = cards_of(now);
    EXPECT_EQ(card_keyword(now_cards[5]), "DATE-OBS");
    EXPECT_EQ(card_keyword(now_cards[6]), "DATASUM");
    // image.cards[6] is the old CRVAL1 card; its exact text must no longer appear.
    EXPECT_EQ(std::count(now_cards.begin(), now_cards.end(), image.cards[6]), 0);
}

TEST(HeaderUpdate, ExactlyOneMebibyteOfData) {
    test::TempDir dir;
    // 1024 x 512 16-bit pixels without the padding of the last block: 1048576 bytes of data,
    // so the check reads one full piece from each file, then an empty one.
    Image image = make_image(dir.file("c.fits"), 1024, 512, 0);
    // Cuts the padding of the last block, leaving 1024 × 512 × 2 = 1048576 data bytes.
    image.bytes.resize(image.header_size + 1048576);
    ASSERT_TRUE(render::write_bytes(image.path, image.bytes));
    FitsHeader cards = updated_cards(image.cards, "");
    update_fits_header(image.path, image.cards, cards);
    EXPECT_EQ(read_file(image.path), expected_file(image, cards));
}

TEST(HeaderUpdate, SecondUpdateDoesNotAccumulate) {
    test::TempDir dir;
    Image image = make_image(dir.file("d.fits"), 64, 64, 0);
    // Long command lines of a and b make any leftover from the first update visible in the cards.
    FitsHeader first = updated_cards(image.cards, std::string(100, 'a'));
    update_fits_header(image.path, image.cards, first);
    FitsHeader second = updated_cards(first, std::string(100, 'b'));
    update_fits_header(image.path, first, second);
    FitsHeader now = cards_of(read_file(image.path));
    EXPECT_EQ(now, second);
    // The second update replaces the first one's WCS cards instead of adding to them, so the count
    // stays the same.
    EXPECT_EQ(now.size(), first.size());
    for (const auto& c : now) EXPECT_EQ(c.find("aaaa"), std::string::npos) << c;
}

TEST(HeaderUpdate, KeepsModeAndFollowsLinks) {
    test::TempDir dir;
    Image image = make_image(dir.file("e.fits"), 64, 64, 0);
    // The mode must carry over to the file that replaces the image.
    ASSERT_EQ(::chmod(image.path.c_str(), 0640), 0);
    // Only a privileged process can give the new file another user's ownership.
    const bool privileged = ::geteuid() == 0;
    if (privileged) {
        ASSERT_EQ(::chown(image.path.c_str(), 65534, 65534), 0);
    }
    const std::string link = dir.file("link.fits");
    ASSERT_EQ(::symlink("e.fits", link.c_str()), 0);
    FitsHeader cards = updated_cards(image.cards, "");
    // Updating through the link must replace the target: the link stays a link and the target
    // holds the new bytes.
    update_fits_header(link, image.cards, cards);
    struct stat st{};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(image.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (privileged) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(read_file(image.path), expected_file(image, cards));
}

TEST(HeaderUpdate, StaleTemporaryOfThisProcessIsReplaced) {
    test::TempDir dir;
    Image image = make_image(dir.file("f.fits"), 64, 64, 0);
    // A file already at this process's temporary name is overwritten, not treated as a failure.
    ASSERT_TRUE(render::write_bytes(temporary_path(image.path), "left by a killed run"));
    FitsHeader cards = updated_cards(image.cards, "");
    update_fits_header(image.path, image.cards, cards);
    EXPECT_EQ(read_file(image.path), expected_file(image, cards));
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"f.fits"});
}

// Runs an update that must fail; returns its message.
std::string failed_update(const std::string& path, const FitsHeader& old_cards, const FitsHeader& new_cards,
                          DiskLimit limit = {}) {
    // Returns the runtime_error text, or "no failure" so that a missing failure shows up in the
    // comparison.
    try {
        update_fits_header(path, old_cards, new_cards, limit);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(HeaderUpdate, RefusesAHeaderThatChanged) {
    test::TempDir dir;
    Image image = make_image(dir.file("g.fits"), 64, 64, 0);
    FitsHeader cards = updated_cards(image.cards, "");
    const std::string message = image.path + ": header is not the one that was read";
    // One header byte changed on disk after the read.
    std::string changed = image.bytes;
    // Changes byte 12 of the sixth card after the read; the update must refuse and leave the file
    // as it is.
    changed[5 * 80 + 12] = 'X';
    ASSERT_TRUE(render::write_bytes(image.path, changed));
    EXPECT_EQ(failed_update(image.path, image.cards, cards), message);
    EXPECT_EQ(read_file(image.path), changed);
    // END moved: the old cards plus one more.
    FitsHeader fewer(image.cards.begin(), image.cards.end() - 1);
    ASSERT_TRUE(render::write_bytes(image.path, image.bytes));
    EXPECT_EQ(failed_update(image.path, fewer, cards), message);
    // Shorter than the old header, empty, missing, a folder.
    ASSERT_TRUE(render::write_bytes(image.path, image.bytes.substr(0, 2000)));
    EXPECT_EQ(failed_update(image.path, image.cards, cards), message);
    ASSERT_TRUE(render::write_bytes(image.path, ""));
    EXPECT_EQ(failed_update(image.path, image.cards, cards), message);
    EXPECT_EQ(failed_update(dir.file("none.fits"), image.cards, cards), dir.file("none.fits") + ": header is not the one that was read");
    EXPECT_EQ(failed_update(dir.path, image.cards, cards), dir.path + ": header is not the one that was read");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"g.fits"});
}

TEST(HeaderUpdate, RefusesAReadOnlyImage) {
    test::TempDir dir;
    Image image = make_image(dir.file("h.fits"), 64, 64, 0);
    ASSERT_EQ(::chmod(image.path.c_str(), 0444), 0);
    FitsHeader cards = updated_cards(image.cards, "");
    // Judged from the mode, so it holds for root too.
    EXPECT_EQ(failed_update(image.path, image.cards, cards),
              image.path + ": cannot replace the file: " + system_error_text(EACCES));
    EXPECT_EQ(read_file(image.path), image.bytes);
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"h.fits"});
}

TEST(HeaderUpdate, FullDiskLeavesTheImage) {
    test::TempDir dir;
    Image image = make_image(dir.file("i.fits"), 300, 200, 0);
    FitsHeader cards = updated_cards(image.cards, "");
    const std::int64_t size = static_cast<std::int64_t>(image.bytes.size());
    // Every limit below the file's size fails before the image is touched and leaves no temporary
    // file; the final update shows a limit equal to that size is enough here, where the new header
    // takes the same one block.
    for (std::int64_t limit : std::initializer_list<std::int64_t>{0, 100, 2880, size / 2, size - 1}) {
        EXPECT_EQ(failed_update(image.path, image.cards, cards, DiskLimit{limit}), image.path + ": cannot replace the file")
            << limit;
        EXPECT_EQ(read_file(image.path), image.bytes) << limit;
        EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"i.fits"}) << limit;
    }
    update_fits_header(image.path, image.cards, cards, DiskLimit{size});
    EXPECT_EQ(read_file(image.path), expected_file(image, cards));
}

TEST(HeaderUpdate, UnwritableFolder) {
    test::TempDir dir;
    const std::string folder = dir.file("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Image image = make_image(folder + "/j.fits", 64, 64, 0);
    ASSERT_EQ(::chmod(image.path.c_str(), 0666), 0);
    // The image is writable but the folder is not, so the temporary file cannot be made; it runs
    // unprivileged because a privileged process would ignore these modes. Unlike the read-only
    // case, no system error text follows the message.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    FitsHeader cards = updated_cards(image.cards, "");
    const std::string expected = image.path + ": cannot replace the file";
    int result = test::run_unprivileged([&] { return failed_update(image.path, image.cards, cards) == expected ? 0 : 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(image.path), image.bytes);
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"j.fits"});
    ::chmod(folder.c_str(), 0755);
}

TEST(HeaderUpdate, ImageNotWritableByTheUser) {
    test::TempDir dir;
    Image image = make_image(dir.file("k.fits"), 64, 64, 0);
    // The folder alone would allow the rename, so the refusal, reported with EACCES, must come
    // from the image's own mode for the running user.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);  // the folder would allow the rename
    ASSERT_EQ(::chmod(image.path.c_str(), 0644), 0);
    FitsHeader cards = updated_cards(image.cards, "");
    const std::string expected = image.path + ": cannot replace the file: " + system_error_text(EACCES);
    int result = test::run_unprivileged([&] { return failed_update(image.path, image.cards, cards) == expected ? 0 : 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(image.path), image.bytes);
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"k.fits"});
}

}  // namespace
}  // namespace vesquin
