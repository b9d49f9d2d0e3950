// The platform layer's Windows cases: UTF-8 paths with non-ASCII names, drive letters,
// backslashes and long paths; replacing a file that another program holds open; locks; a
// mapped page that cannot be read; the process's own command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fits/header_update.h"
#include "fits/wcs_file.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/open_file.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

std::string read_file(const std::string& path) {
    std::FILE* in = open_file(path, "rb");
    if (in == nullptr) return "<missing>";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    return text;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::FILE* out = open_file(path, "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

bool make_folder(const std::string& path) { return ::CreateDirectoryW(wide_path(path).c_str(), nullptr) != 0; }

// A file held open by another program with the given sharing mode, as long as it lives.
struct HeldOpen {
    HANDLE handle;
    HeldOpen(const std::string& path, DWORD share)
        : handle(::CreateFileW(wide_path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

// Every file-system call of the layer on names outside ASCII and past the 260-character limit.
TEST(WindowsPaths, NonAsciiAndLongNamesWorkThroughEveryCall) {
    test::TempDir dir;
    std::string deep = dir.path + "\\donn\xC3\xA9" "es \xE2\x98\x86";  // "données ☆"
    ASSERT_TRUE(make_folder(deep));
    while (deep.size() < 300) {
        deep += "\\\xCE\xA9-" + std::string(40, 'd');  // "Ω-ddd…"
        ASSERT_TRUE(make_folder(deep)) << deep.size();
    }
    for (const std::string& folder : {dir.path + "\\donn\xC3\xA9" "es \xE2\x98\x86", deep}) {
        SCOPED_TRACE(folder.size());
        const std::string name = "\xC3\xA9toile \xD0\x96.fits";  // "étoile Ж.fits"
        const std::string path = join_path(folder, name);
        ASSERT_TRUE(write_file_atomically(path, "first"));
        ASSERT_TRUE(write_file_atomically(path, "second contents"));
        EXPECT_EQ(read_file(path), "second contents");
        EXPECT_TRUE(file_exists(path));
        EXPECT_TRUE(directory_exists(folder));
        EXPECT_EQ(file_status(path).size, 15u);
        const MappedFile mapped = MappedFile::open(path);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()), "second contents");
        std::vector<std::string> names;
        ASSERT_TRUE(list_directory(folder, names));
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
        EXPECT_TRUE(same_file(file_identity(path), file_identity(folder + "/" + name)));
        EXPECT_TRUE(sync_path(path));
    }
}

TEST(WindowsPaths, DriveLettersAndBothSeparators) {
    struct Case { const char* path; const char* parent; };
    for (const Case& c : {Case{"C:\\images\\m42.fits", "C:\\images"}, Case{"C:/images/m42.fits", "C:/images"},
                          Case{"C:\\m42.fits", "C:\\"}, Case{"C:m42.fits", "C:"}, Case{"m42.fits", "."},
                          Case{"\\\\server\\share\\m42.fits", "\\\\server\\share"}, Case{"\\m42.fits", "\\"}})
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    EXPECT_EQ(join_path("C:\\catalogue", "stars.bin"), "C:\\catalogue\\stars.bin");
    EXPECT_EQ(join_path("C:/catalogue/", "stars.bin"), "C:/catalogue/stars.bin");
    EXPECT_EQ(join_path("C:", "stars.bin"), "C:stars.bin");
    EXPECT_EQ(join_path("C:/catalogue", "stars.bin"), "C:/catalogue/stars.bin");  // the folder's own spelling
    EXPECT_EQ(join_path("catalogue", "stars.bin"), "catalogue/stars.bin");
    EXPECT_EQ(join_path("C:/my\\catalogue", "stars.bin"), "C:/my\\catalogue\\stars.bin");

    // The same file named with a drive letter and backslashes, or with forward slashes.
    test::TempDir dir;
    char drive_path[MAX_PATH];
    ASSERT_NE(::GetFullPathNameA(dir.path.c_str(), MAX_PATH, drive_path, nullptr), 0u);
    ASSERT_EQ(drive_path[1], ':');
    std::string forward = dir.path + "/a.bin";
    for (char& c : forward)
        if (c == '\\') c = '/';
    ASSERT_TRUE(write_file(forward, "abc"));
    const std::string backward = std::string(drive_path) + "\\a.bin";
    EXPECT_TRUE(same_file(file_identity(forward), file_identity(backward)));
    EXPECT_EQ(MappedFile::open(backward).size(), 3u);
}

// A program that holds the target open without FILE_SHARE_DELETE forbids the replace: the
// write fails, the target keeps its bytes and no temporary file is left.
TEST(WindowsReplace, HeldTargetIsRefusedAndKeptWhole) {
    test::TempDir dir;
    const std::string target = dir.file("result.ini");
    ASSERT_TRUE(write_file(target, "old result"));
    {
        HeldOpen reader(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(reader.handle, INVALID_HANDLE_VALUE);
        std::string error;
        ASSERT_TRUE(write_file(dir.file("new.tmp"), "new"));
        EXPECT_FALSE(replace_file(dir.file("new.tmp"), target, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(write_file_atomically(target, "new result"));
        EXPECT_EQ(read_file(target), "old result");
        EXPECT_TRUE(remove_file(dir.file("new.tmp")));
        std::vector<std::string> names;
        ASSERT_TRUE(list_directory(dir.path, names));
        EXPECT_EQ(names, std::vector<std::string>{"result.ini"});
    }
    // Closed again: the replace goes through.
    EXPECT_TRUE(write_file_atomically(target, "new result"));
    EXPECT_EQ(read_file(target), "new result");
}

TEST(WindowsReplace, HeaderUpdateOfAHeldImageFailsAndLeavesItIntact) {
    test::TempDir dir;
    const std::string image = dir.file("m42.fits");
    FitsHeader old_cards = {"SIMPLE  =                    T", "BITPIX  =                    8",
                            "NAXIS   =                    2", "NAXIS1  =                    4",
                            "NAXIS2  =                    4"};
    std::string bytes;
    for (std::string card : old_cards) bytes += card.append(80 - card.size(), ' ');
    bytes += "END" + std::string(77, ' ');
    bytes.append(2880 - bytes.size(), ' ');
    bytes += std::string(16, '\x07') + std::string(2880 - 16, '\0');
    ASSERT_TRUE(write_file(image, bytes));
    FitsHeader new_cards = old_cards;
    new_cards.push_back("CRVAL1  =                 83.8");

    struct Case { const char* what; DWORD share; };
    for (const Case& c : {Case{"no FILE_SHARE_WRITE", FILE_SHARE_READ | FILE_SHARE_DELETE},
                          Case{"no FILE_SHARE_DELETE", FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        SCOPED_TRACE(c.what);
        HeldOpen holder(image, c.share);
        ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
        try {
            update_fits_header(image, old_cards, new_cards);
            ADD_FAILURE() << "updated a held image";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(image + ": cannot replace the file: ", 0), 0u) << e.what();
        }
        EXPECT_EQ(read_file(image), bytes);
        std::vector<std::string> names;
        ASSERT_TRUE(list_directory(dir.path, names));
        EXPECT_EQ(names, std::vector<std::string>{"m42.fits"});
    }
    update_fits_header(image, old_cards, new_cards);  // released: the update goes through
    EXPECT_NE(read_file(image), bytes);
}

TEST(WindowsLocks, ALockIsBusyForOthersUntilReleased) {
    test::TempDir dir;
    ASSERT_TRUE(write_file(dir.file("a.bin"), "x"));
    for (const std::string& path : {dir.path, dir.file("a.bin")}) {
        SCOPED_TRACE(path);
        std::string error;
        FileLock held = FileLock::take(path, false, nullptr, &error);
        ASSERT_TRUE(held.held()) << error;
        EXPECT_TRUE(same_file(file_identity(path), handle_identity(held.handle())));
        // The same file by another spelling, from another thread (as from another process).
        std::string other = path;
        for (char& c : other)
            if (c == '\\') c = '/';
        bool busy = false;
        std::thread([&] { busy = !FileLock::take(other, false, &busy, nullptr).held() && busy; }).join();
        EXPECT_TRUE(busy);
        // Others may still read and write the locked file.
        if (file_exists(path)) {
            EXPECT_EQ(read_file(path), "x");
        }
        held.release();
        bool taken = false;
        std::thread([&] { taken = FileLock::take(other, false, nullptr, nullptr).held(); }).join();
        EXPECT_TRUE(taken);
    }
    std::string error;
    EXPECT_FALSE(FileLock::take(dir.file("missing"), false, nullptr, &error).held());
    EXPECT_FALSE(error.empty());
}

// A page that cannot be read in (a network file gone) raises EXCEPTION_IN_PAGE_ERROR; the
// guard turns the view into zeros and marks the file cut instead of ending the process.
TEST(WindowsMappedFile, InPageErrorGivesZerosAndMarksTheFileCut) {
    test::TempDir dir;
    ASSERT_TRUE(write_file(dir.file("stars.bin"), std::string(3 * 65536, '\x55')));
    MappedFile file = MappedFile::open(dir.file("stars.bin"));
    ASSERT_FALSE(file.cut_short());
    const unsigned char* page = file.data() + 65536;
    const ULONG_PTR information[3] = {0, reinterpret_cast<ULONG_PTR>(page), static_cast<ULONG_PTR>(0xC000009CL)};
    ::RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, information);  // continues behind the guard
    EXPECT_TRUE(file.cut_short());
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(file.data()[0], 0);
    EXPECT_EQ(file.data()[file.size() - 1], 0);
    file = MappedFile();  // the zero memory is freed
    // A fault outside every guarded view is not ours: another file stays as it is.
    MappedFile other = MappedFile::open(dir.file("stars.bin"));
    EXPECT_FALSE(other.cut_short());
    EXPECT_EQ(other.data()[65536], 0x55);
}

TEST(WindowsProcess, CommandLineIsTheSystemsAndQuotingFollowsTheRuntime) {
    const wchar_t* line = ::GetCommandLineW();
    const char* argv[] = {"ignored"};
    EXPECT_EQ(process_command_line(1, argv), utf8_text(line, std::wcslen(line)));
    struct Case { const char* argument; const char* quoted; };
    for (const Case& c : {Case{"C:\\images\\m42.fits", "C:\\images\\m42.fits"}, Case{"", "\"\""},
                          Case{"my image.fits", "\"my image.fits\""}, Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
                          Case{"C:\\my folder\\", "\"C:\\my folder\\\\\""}})
        EXPECT_EQ(shell_quote(c.argument), c.quoted) << c.argument;
    const std::string exe = executable_path();
    EXPECT_EQ(exe.substr(exe.size() - 17), "test_platform.exe");
    EXPECT_EQ(exe[1], ':');
    EXPECT_NE(system_error_text(EACCES), "");
}

}  // namespace
}  // namespace vesquin
