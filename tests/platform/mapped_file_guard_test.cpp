// Mapped files under hostile conditions: a file cut short by another process while mapped,
// paths that are no regular file, and the advisory locks between processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/mapped_file.h"
#include "tools/render/fits_writer.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

TEST(MappedFileGuard, AFileCutShortReadsZerosAndIsReportedInsteadOfKillingTheProcess) {
    test::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::string bytes(static_cast<std::size_t>(3 * page + 100), 'x');
    ASSERT_TRUE(render::write_bytes(dir.file("a.bin"), bytes));
    ASSERT_TRUE(render::write_bytes(dir.file("b.bin"), bytes));
    MappedFile cut = MappedFile::open(dir.file("a.bin"));
    MappedFile whole = MappedFile::open(dir.file("b.bin"));
    EXPECT_FALSE(cut.cut_short());
    ASSERT_EQ(::truncate(dir.file("a.bin").c_str(), page), 0);

    // Every byte past the cut reads as zero; before it, the file's bytes stay.
    std::size_t zeros = 0;
    for (std::uint64_t i = 0; i < cut.size(); ++i) zeros += cut.data()[i] == 0 ? 1 : 0;
    EXPECT_EQ(zeros, cut.size() - static_cast<std::uint64_t>(page));
    EXPECT_EQ(cut.data()[page - 1], 'x');
    EXPECT_TRUE(cut.cut_short());
    // Another mapping is not touched by the guard.
    EXPECT_EQ(whole.data()[whole.size() - 1], 'x');
    EXPECT_FALSE(whole.cut_short());
    // A moved mapping keeps its guard.
    MappedFile moved = std::move(cut);
    EXPECT_TRUE(moved.cut_short());
}

TEST(MappedFileGuard, EveryMappingIsGuardedHoweverManyAreOpen) {
    // Far more than one block of guard slots: concurrent solves each map their image.
    test::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    ASSERT_TRUE(render::write_bytes(dir.file("a.bin"), std::string(static_cast<std::size_t>(2 * page), 'x')));
    std::vector<MappedFile> open;
    for (int i = 0; i < 300; ++i) open.push_back(MappedFile::open(dir.file("a.bin")));
    ASSERT_TRUE(render::write_bytes(dir.file("last.bin"), std::string(static_cast<std::size_t>(3 * page), 'y')));
    MappedFile last = MappedFile::open(dir.file("last.bin"));
    ASSERT_EQ(::truncate(dir.file("last.bin").c_str(), page), 0);
    EXPECT_EQ(last.data()[last.size() - 1], 0);  // a zero page, not the end of the process
    EXPECT_TRUE(last.cut_short());
    EXPECT_FALSE(open.back().cut_short());
    // Slots freed by unmapping are taken again before the table grows.
    open.clear();
    MappedFile again = MappedFile::open(dir.file("a.bin"));
    EXPECT_FALSE(again.cut_short());
}

TEST(MappedFileGuard, ReleasedPagesReadTheFileAgain) {
    test::TempDir dir;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::string bytes(static_cast<std::size_t>(5 * page + 123), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    ASSERT_TRUE(render::write_bytes(dir.file("a.bin"), bytes));
    MappedFile file = MappedFile::open(dir.file("a.bin"));
    // Ranges inside, across the end and beyond it, unaligned at both ends.
    file.release_pages(7, static_cast<std::uint64_t>(3 * page));
    file.release_pages(static_cast<std::uint64_t>(4 * page) + 1, ~std::uint64_t{0});
    file.release_pages(file.size() + 10, 5);
    file.release_pages(0, file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), file.size()), bytes);
    EXPECT_FALSE(file.cut_short());
}

TEST(MappedFileGuard, PathsThatAreNoRegularFileAreRefusedWithoutBlocking) {
    test::TempDir dir;
    ASSERT_TRUE(test::make_fifo(dir.file("fifo")));
    ASSERT_TRUE(test::make_socket_file(dir.file("socket")));
    for (const std::string& path : {dir.file("fifo"), dir.file("socket"), std::string("/dev/null"), dir.path}) {
        const bool refused = test::completes_within(20.0, [&] {
            try {
                MappedFile::open(path);
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) == "cannot open " + path) ::_exit(0);
            }
            ::_exit(1);
        });
        EXPECT_TRUE(refused) << path;
    }
}

TEST(FileLock, ALockHeldElsewhereIsBusyOrWaitedForAndOnlyFilesAndFoldersAreLocked) {
    test::TempDir dir;
    bool busy = false;
    std::string error;
    FileLock first = FileLock::take(dir.path, false, &busy, &error);
    ASSERT_TRUE(first.held()) << error;
    // flock belongs to the open file, so a second open in this process competes like
    // another process would.
    FileLock second = FileLock::take(dir.path, false, &busy, &error);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(busy);
    std::thread waiter([&] { second = FileLock::take(dir.path, true, nullptr, nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.release();
    waiter.join();
    ASSERT_TRUE(second.held());
    EXPECT_TRUE(same_file(file_identity(dir.path), handle_identity(second.handle())));

    ASSERT_TRUE(test::make_fifo(dir.file("fifo")));
    for (const std::string& path : {dir.file("fifo"), dir.file("missing")}) {
        error.clear();
        FileLock refused = FileLock::take(path, true, &busy, &error);
        EXPECT_FALSE(refused.held()) << path;
        EXPECT_FALSE(busy) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
}  // namespace vesquin
