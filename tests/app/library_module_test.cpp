// The vesquin program loads its library readers and the annotated picture from
// vesquin-libraries.so only when a run needs them: a plain FITS run never touches the module,
// and a run that needs a module it cannot load names it and ends as for an unreadable image.
// (The installation test shows the installed program finding its module.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/read_file.h"
#include "tests/support/rendered_field.h"
#include "tests/support/run_program.h"

namespace vesquin {
namespace {

namespace fs = std::filesystem;

class ProgramWithoutModule : public test::RenderedField<800, 600> {};

TEST_F(ProgramWithoutModule, SolvesPlainFitsAndNamesTheModuleWhereItIsNeeded) {
    // The built program alone in a folder; then beside a file that is not a module.
    struct Case {
        const char* name;
        const char* module_bytes;  // nullptr: no file beside the program
        const char* reason;        // in the message after "could not be loaded: "
    };
    const std::vector<Case> cases = {
        {"no module", nullptr, "cannot open shared object file"},
        {"not a module", "a text file that stands where the module should, long enough to hold an ELF header",
         "invalid ELF header"},
    };
    const std::string png_signature = "\x89PNG\r\n\x1a\n";
    ASSERT_TRUE(render::write_bytes(dir.file("frame.png"), png_signature + std::string(200, '\0')));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir alone;
        const std::string program = alone.file("vesquin");
        fs::copy_file(VESQUIN_EXE, program);
        if (c.module_bytes != nullptr) {
            ASSERT_TRUE(render::write_bytes(alone.file("vesquin-libraries.so"), c.module_bytes));
        }

        const test::ProgramResult plain = test::run_program(program, {"--fits", image, "--scale", "8", "-d", catalogue});
        EXPECT_EQ(plain.exit_code, 0) << plain.err;
        EXPECT_NE(plain.out.find("ok=1\n"), std::string::npos);

        const test::ProgramResult png = test::run_program(program, {"-f", dir.file("frame.png"), "-d", catalogue});
        EXPECT_EQ(png.exit_code, 16) << png.out;
        const std::string expected = dir.file("frame.png") + ": reading PNG images needs vesquin-libraries.so, which " +
                                     "could not be loaded: ";
        EXPECT_NE(png.out.find(expected), std::string::npos) << png.out;
        EXPECT_NE(png.out.find(c.reason), std::string::npos) << png.out;

        // The picture is an extra: the solve is reported, the picture is said not to be
        // written, and the code is the one for an output that could not be written.
        const test::ProgramResult drawn = test::run_program(
            program, {"--fits", image, "--scale", "8", "-d", catalogue, "--annotate", alone.file("field.png")});
        EXPECT_EQ(drawn.exit_code, 34) << drawn.err;
        EXPECT_NE(drawn.out.find("ok=1\n"), std::string::npos);
        EXPECT_NE(drawn.err.find(alone.file("field.png") + ": drawing annotated pictures needs vesquin-libraries.so"),
                  std::string::npos)
            << drawn.err;
        EXPECT_FALSE(file_exists(alone.file("field.png")));
    }
}

}  // namespace
}  // namespace vesquin
