// The legacy command line as a Windows observatory program calls it: a solved run with
// -update on an image whose path has non-ASCII names, a drive letter and backslashes; an
// image or a result file that the calling program holds open; inputs this build refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/win32_text.h"
#include "tests/app/run_fixture.h"
#include "tests/support/rendered_field.h"

namespace vesquin {
namespace {

std::string read_bytes(const std::string& path) {
    std::FILE* in = open_file(path, "rb");
    if (in == nullptr) return "<missing>";
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
    return text;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::FILE* out = open_file(path, "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

// The value of KEY= on a CRLF-ended .ini line; NaN when absent.
double ini_value(const std::string& ini, const std::string& key) {
    const std::size_t at = ini.find("\r\n" + key + "=");
    return at == std::string::npos ? std::nan("") : std::atof(ini.c_str() + at + key.size() + 3);
}

// The image's absolute name with a drive letter and backslashes only.
std::string windows_name(const std::string& path) {
    std::wstring wide = wide_text(path);
    wchar_t full[4096];
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 4096, full, nullptr);
    return utf8_text(full, n);
}

struct HeldOpen {
    HANDLE handle;
    HeldOpen(const std::string& path, DWORD share)
        : handle(::CreateFileW(wide_path(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

class WindowsLegacyRun : public test::RenderedField<1024, 768> {
protected:
    void SetUp() override {
        test::RenderedField<1024, 768>::SetUp();
        if (IsSkipped()) return;
        folder = dir.path + "\\Ciel \xC3\xA9toil\xC3\xA9";  // "Ciel étoilé"
        ASSERT_TRUE(::CreateDirectoryW(wide_path(folder).c_str(), nullptr));
        target = windows_name(folder + "\\M42 \xE2\x98\x86.fits");  // "M42 ☆.fits"
        original = read_bytes(image);
        ASSERT_TRUE(write_bytes(target, original));
        base = target.substr(0, target.size() - 5);
    }
    std::vector<std::string> arguments() const {
        const double fov = pointing.height * pointing.scale_arcsec_px / 3600.0;
        return {"-f", target, "-fov", std::to_string(fov), "-d", catalogue, "--epoch", "2026", "-update"};
    }
    std::string folder, target, base, original;
};

TEST_F(WindowsLegacyRun, SolvesAndUpdatesAnImageWithANonAsciiWindowsPath) {
    ASSERT_EQ(target[1], ':');
    const test::ProgramResult r = test::vesquin(arguments());
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);  // the messages end in line feeds, as on Linux
    EXPECT_NE(r.out.find("Image: " + target + ", 1024x768\n"), std::string::npos) << r.out;
    const std::string ini = read_bytes(base + ".ini");
    ASSERT_EQ(ini.rfind("PLTSOLVD=T\r\n", 0), 0u) << ini;
    EXPECT_NEAR(ini_value(ini, "CRVAL1"), pointing.ra_deg, 0.01) << ini;
    EXPECT_NEAR(ini_value(ini, "CRVAL2"), pointing.dec_deg, 0.01) << ini;
    const std::string wcs = read_bytes(base + ".wcs");
    EXPECT_EQ(wcs.size() % 2880, 0u);
    EXPECT_NE(wcs.find("CRVAL1  ="), std::string::npos);
    const std::string updated = read_bytes(target);
    EXPECT_NE(updated.find("CRVAL1  ="), std::string::npos);
    EXPECT_EQ(updated.substr(updated.size() - 1024 * 768 * 2 / 2880 * 2880),
              original.substr(original.size() - 1024 * 768 * 2 / 2880 * 2880));  // the pixels as they were
    std::vector<std::string> names;
    ASSERT_TRUE(list_directory(folder, names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"M42 \xE2\x98\x86.fits", "M42 \xE2\x98\x86.ini",
                                               "M42 \xE2\x98\x86.wcs"}));  // no temporary file left
}

// The calling program holds the image or the .ini open in a way that forbids replacing it:
// the run ends with code 34, the image keeps every byte, no temporary file stays behind.
TEST_F(WindowsLegacyRun, AHeldImageOrResultFileEndsWithCode34AndTheImageIntact) {
    struct Case { const char* what; std::string held; DWORD share; const char* error; };
    for (const Case& c : {Case{"image, no FILE_SHARE_DELETE", target, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               "ERROR=Error updating the header: "},
                          Case{"image, no FILE_SHARE_WRITE", target, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               "ERROR=Error updating the header: "},
                          Case{".ini, no FILE_SHARE_DELETE", base + ".ini", FILE_SHARE_READ, ""}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_bytes(target, original));
        ASSERT_TRUE(write_bytes(base + ".ini", "PLTSOLVD=F\r\n"));
        test::ProgramResult r;
        {
            HeldOpen holder(c.held, c.share);
            ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
            r = test::vesquin(arguments());
        }
        EXPECT_EQ(r.exit_code, 34) << r.out << r.err;
        const std::string ini = read_bytes(base + ".ini");
        if (*c.error != '\0') {
            EXPECT_EQ(read_bytes(target), original);
            EXPECT_EQ(ini.rfind("PLTSOLVD=F\r\n", 0), 0u) << ini;
            EXPECT_NE(ini.find(std::string("\r\n") + c.error + target + ": cannot replace the file: "),
                      std::string::npos) << ini;
            EXPECT_FALSE(file_exists(base + ".wcs"));  // removed again after the failed update
        } else {
            EXPECT_EQ(ini, "PLTSOLVD=F\r\n");  // held: the earlier result stays whole
            EXPECT_NE(r.out.find("Error writing " + base + ".ini\n"), std::string::npos) << r.out;
        }
        std::vector<std::string> names;
        ASSERT_TRUE(list_directory(folder, names));
        for (const std::string& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// Libraries Debian has only for Linux are not in this build: their inputs and outputs are
// refused with a message that says so and their usual codes.
TEST_F(WindowsLegacyRun, InputsAndOutputsWithoutTheirLibrariesAreRefused) {
    struct Case { const char* name; std::string bytes; };
    for (const Case& c : {Case{"image.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0')},
                          Case{"image.tif", std::string("II*\0", 4) + std::string(64, '\0')},
                          Case{"image.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, '\0')},
                          Case{"image.fits.gz", std::string("\x1F\x8B\x08\x00", 4) + std::string(64, '\0')}}) {
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(write_bytes(path, c.bytes));
        const test::ProgramResult r = test::vesquin({"--fits", path, "-d", catalogue});
        EXPECT_EQ(r.exit_code, 16) << c.name << r.out << r.err;
        const test::ProgramResult legacy = test::vesquin({"-f", path, "-d", catalogue});
        EXPECT_EQ(legacy.exit_code, 16) << c.name;
        EXPECT_NE(legacy.out.find("not supported by this build"), std::string::npos) << legacy.out;
    }
    const test::ProgramResult r = test::vesquin({"--fits", image, "--scale", "8", "-d", catalogue, "--annotate",
                                                 dir.file("picture.png")});
    EXPECT_EQ(r.exit_code, 34) << r.out << r.err;
    EXPECT_NE(r.err.find("annotated pictures are not supported by this build"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ok=1\n"), std::string::npos) << r.out;  // solved and reported all the same
}

}  // namespace
}  // namespace vesquin
