/*
 * Tests the writing of a header-only .wcs file and the atomic file replacement it relies on.
 * write_wcs_file is expected to write SIMPLE, BITPIX 8, NAXIS 0 and EXTEND first, then only the
 * image cards that is_excluded_from_wcs_file lets through, then the given WCS cards and END,
 * padded with blanks to a multiple of 2880 bytes. write_file_atomically writes a temporary file
 * named with the process id next to the target and renames it over the target. The tests check
 * that a full disk, a missing or read-only folder, a read-only target or a folder in the target's
 * place each leave the old file whole and no temporary file behind, and that temporaries left by
 * ended processes are removed.
 */
#include "fits/wcs_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fits/header_cards.h"
#include "fits/wcs_cards.h"
#include "tests/fits/fits_files.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using render::card;
using test::cards_of;
using test::folder_names;
using test::read_file;

// Pads a card that has no value indicator, such as HISTORY, to 80 columns.
std::string plain_card(std::string text) {
    text.resize(80, ' ');
    return text;
}

// Of these ten cards only DATE-OBS (index 7) and HISTORY (index 9) reach a .wcs file. CRVAL1 is an
// older WCS card and the rest are structural.
FitsHeader image_header() {
    return {card("SIMPLE", "T"),          card("BITPIX", "16"),     card("NAXIS", "2"),
            card("NAXIS1", "100"),        card("NAXIS2", "80"),     card("BZERO", "32768"),
            card("BSCALE", "1"),          card("DATE-OBS", "'2024-01-01T20:00:00'"),
            card("CRVAL1", "10.0"),       plain_card("HISTORY taken with care")};
}

FitsHeader some_wcs() {
    CentreWcs centre{83.5, -5.25, 50.5, 40.5, -2.5e-4, 0.0, 0.0, 2.5e-4};
    // This is a linear system only, so the default TanSipWcs is never written. It gives 15 cards
    // plus one command-line comment, short enough for a single card.
    return wcs_cards(TanSipWcs{}, centre, false, "vesquin -f image.fits");
}

TEST(WcsFile, CardsAndLayout) {
    test::TempDir dir;
    const std::string path = dir.file("image.wcs");
    ASSERT_TRUE(write_wcs_file(path, some_wcs(), image_header()));
    std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size() % 2880, 0u);
    FitsHeader cards = cards_of(bytes);
    // The 4 fixed cards, the 2 kept image cards and the 16 WCS cards make 22 cards, so END starts
    // at byte 1760 and blanks fill the block to 2880.
    FitsHeader expected = {format_card("SIMPLE", "T", ""), format_card("BITPIX", "8", ""),
                           format_card("NAXIS", "0", ""), format_card("EXTEND", "T", ""),
                           image_header()[7], image_header()[9]};
    for (const auto& c : some_wcs()) expected.push_back(c);
    EXPECT_EQ(cards, expected);
    std::size_t end = cards.size() * 80;
    EXPECT_EQ(bytes.substr(end, 80), "END" + std::string(77, ' '));
    EXPECT_EQ(bytes.find_first_not_of(' ', end + 80), std::string::npos);  // blank padding
    // No temporary file is left beside the result.
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"image.wcs"});
}

TEST(WcsFile, FullBlockNeedsNoPadding) {
    test::TempDir dir;
    FitsHeader header;
    // Fifteen keys fill the block exactly: 4 fixed cards, 15 kept cards, 16 WCS cards and END make
    // 36 cards of 80 bytes, which is 2880.
    for (int i = 0; i < 31 - 16; ++i) header.push_back(card("KEY" + std::to_string(i), std::to_string(i)));
    FitsHeader wcs = some_wcs();  // 15 cards and one command-line comment
    ASSERT_EQ(4 + header.size() + wcs.size() + 1, 36u);
    ASSERT_TRUE(write_wcs_file(dir.file("a.wcs"), wcs, header));
    EXPECT_EQ(read_file(dir.file("a.wcs")).size(), 2880u);
    // A 37th card needs a second block, which makes 5760 bytes.
    header.push_back(card("ONEMORE", "1"));
    ASSERT_TRUE(write_wcs_file(dir.file("b.wcs"), wcs, header));
    EXPECT_EQ(read_file(dir.file("b.wcs")).size(), 5760u);
}

TEST(WcsFile, EarlierSolutionIsDropped) {
    test::TempDir dir;
    // The header of an image updated by an earlier run: its WCS cards and command line.
    FitsHeader header = image_header();
    // The older solution's cards and its 100-character command line, spread over two comments,
    // must all be recognised as WCS cards and dropped.
    for (const auto& c : wcs_cards(TanSipWcs{}, CentreWcs{}, true, std::string(100, 'z'))) header.push_back(c);
    ASSERT_TRUE(write_wcs_file(dir.file("x.wcs"), some_wcs(), header));
    FitsHeader cards = cards_of(read_file(dir.file("x.wcs")));
    // Only the 4 fixed cards, DATE-OBS, HISTORY and the new WCS cards remain.
    ASSERT_EQ(cards.size(), 4u + 2u + some_wcs().size());
    for (const auto& c : cards) EXPECT_EQ(c.find("zzz"), std::string::npos) << c;
}

TEST(AtomicWrite, ReplacesTargetAndStaleTemporary) {
    test::TempDir dir;
    const std::string path = dir.file("result.ini");
    ASSERT_TRUE(render::write_bytes(path, "old content"));
    // A leftover file at the exact temporary path must not block the write.
    ASSERT_TRUE(render::write_bytes(temporary_path(path), "stale half-written file"));
    ASSERT_TRUE(write_file_atomically(path, "new content\n"));
    EXPECT_EQ(read_file(path), "new content\n");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"result.ini"});
    // Empty content is written as an empty file, not treated as a failure.
    ASSERT_TRUE(write_file_atomically(path, ""));
    EXPECT_EQ(read_file(path), "");
    // The temporary name holds the writer's process id, so writers in different processes use
    // different temporaries.
    EXPECT_NE(temporary_path(path).find(std::to_string(::getpid())), std::string::npos);
}

TEST(AtomicWrite, FailuresLeaveTargetAndNoTemporary) {
    test::TempDir dir;
    const std::string path = dir.file("image.wcs");
    const std::string old_bytes(5000, 'o');
    ASSERT_TRUE(render::write_bytes(path, old_bytes));
    const std::string new_bytes(8000, 'n');

    // A full disk: every limit below the size fails; the old file stays whole.
    for (std::int64_t limit : {0, 1, 4096, 7999}) {
        EXPECT_FALSE(write_file_atomically(path, new_bytes, DiskLimit{limit})) << limit;
        EXPECT_EQ(read_file(path), old_bytes) << limit;
        EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"image.wcs"}) << limit;
    }
    // A limit equal to the size is enough.
    EXPECT_TRUE(write_file_atomically(path, new_bytes, DiskLimit{8000}));
    EXPECT_EQ(read_file(path), new_bytes);

    // A folder that does not exist.
    EXPECT_FALSE(write_file_atomically(dir.file("missing/image.wcs"), new_bytes));
    EXPECT_FALSE(write_wcs_file(dir.file("missing/image.wcs"), some_wcs(), image_header()));
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"image.wcs"});

    // A target that is a folder: the rename fails, the temporary file goes.
    ASSERT_EQ(::mkdir(dir.file("taken").c_str(), 0755), 0);
    ASSERT_TRUE(render::write_bytes(dir.file("taken/inside"), "x"));
    // The temporary file is written, but renaming it over a non-empty folder fails, and the
    // temporary must then be removed.
    EXPECT_FALSE(write_file_atomically(dir.file("taken"), new_bytes));
    EXPECT_EQ(folder_names(dir.path), (std::vector<std::string>{"image.wcs", "taken"}));
}

TEST(AtomicWrite, ReadOnlyTargetIsRefusedAndKept) {
    test::TempDir dir;
    const std::string path = dir.file("result.ini");
    ASSERT_TRUE(render::write_bytes(path, "protected"));
    // The mode keeps the read bits and clears every write bit.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    // Root could open it; the mode alone says no.
    EXPECT_TRUE(is_write_protected(path));
    EXPECT_FALSE(write_file_atomically(path, "new"));
    EXPECT_EQ(read_file(path), "protected");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"result.ini"});
    // A file that does not exist is not protected, so a first write goes ahead.
    EXPECT_FALSE(is_write_protected(dir.file("missing")));
}

// The pid of a process that has ended.
pid_t ended_process() {
    // The child leaves at once through _exit, skipping the test framework's teardown. waitpid then
    // reaps it, so its pid belongs to no running process.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(AtomicWrite, TemporariesOfEndedWritersAreRemoved) {
    test::TempDir dir;
    const std::string path = dir.file("image.wcs");
    const std::string dead = std::to_string(ended_process());
    // Only a name made of the target, a dot, the id of an ended process and ".tmp" is removed. A
    // leading zero, a non-digit, another target or a further suffix keeps the file.
    const std::vector<std::string> stale = {"image.wcs." + dead + ".tmp"};
    // A running writer's file (pid 1 always runs), other names and other targets stay.
    const std::vector<std::string> kept = {"image.wcs.1.tmp", "image.wcs.0" + dead + ".tmp", "image.wcs.x" + dead + ".tmp",
                                           "image.ini." + dead + ".tmp", "image.wcs." + dead + ".tmp.bak"};
    for (const auto& name : stale) ASSERT_TRUE(render::write_bytes(dir.file(name), "left by a killed run"));
    for (const auto& name : kept) ASSERT_TRUE(render::write_bytes(dir.file(name), "not ours to remove"));
    ASSERT_TRUE(write_file_atomically(path, "new"));
    std::vector<std::string> expected = kept;
    expected.push_back("image.wcs");
    // The expected names are sorted before they are compared with the folder listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(dir.path), expected);
}

TEST(AtomicWrite, UnwritableFolder) {
    test::TempDir dir;
    const std::string folder = dir.file("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/image.wcs";
    ASSERT_TRUE(render::write_bytes(path, "old"));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The file itself stays writable, but the folder's 0555 mode forbids creating the temporary
    // beside it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    // The write runs in an unprivileged process, since root ignores mode bits. A result of 1 would
    // mean the write went through.
    int result = test::run_unprivileged([&] { return write_file_atomically(path, "new") ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(folder_names(folder), std::vector<std::string>{"image.wcs"});
    ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace vesquin
