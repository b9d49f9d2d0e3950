// What a legacy run leaves after its search: messages, .wcs, header update, .ini, codes.
#include "app/legacy_outputs.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fits/fits_image.h"
#include "fits/wcs_cards.h"
#include "platform/process.h"
#include "solve/geometry.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace vesquin {
namespace {

using render::card;
using test::read_file;

// This is the image size for every system and message here; write_image also writes its pixels at
// this size.
constexpr int width = 400, height = 300;

// A linear plate model of 1.5"/px about (83.6, 22.0), mirrored or not.
Solution solved(int parity) {
    // cx[2] and cy[1] are 1.5 times norm, which the expected message reads back as 1.5000"/px.
    // Parity -1 flips the sign of cy[1] and turns the message to mirrored.
    Solution s;
    s.ok = true;
    s.ra0 = 83.6;
    s.dec0 = 22.0;
    s.norm = 200.0;
    s.cx[2] = 1.5 * 200.0;           // xi along x
    s.cy[1] = parity * 1.5 * 200.0;  // eta along y, flipped for a mirrored image
    // The pointing is derived once the coefficients are set. The expected message below reads
    // solution.rot from this result.
    derive_pointing(s);
    // These counts and timings reach the messages: 50 stars and rms 0.800 in the fit line; 1234,
    // 56 and 3 in the -progress line; and t_total printed as solve 0.50.
    s.matched = 50;
    s.rms = 0.8;
    s.stats.quads_tried = 1234;
    s.stats.hits = 56;
    s.stats.verified = 3;
    s.stats.t_total = 0.5;
    return s;
}

// One legacy run's state around write_legacy_outputs.
struct LegacyRun {
    // results holds pointers into this object's own output base, log, command line and warning, so
    // a LegacyRun must stay where it was made. t0 lies 100 seconds back, so total times print as
    // 100 s and some decimals.
    explicit LegacyRun(const std::string& image) {
        options.file = image;
        options.output_base = default_base(image);
        results.legacy = true;
        results.output_base = &options.output_base;
        results.log = &log;
        results.command_line = &command_line;
        results.warning = &warning;
        timings.t0 = now_seconds() - 100.0;
        timings.t_read = 0.1;
        timings.t_detect = 0.2;
        timings.t_quads = 0.3;
        timings.t_refit = 0.4;
    }
    // Cuts at the last dot. With no dot, rfind gives npos and the whole name stays.
    static std::string default_base(const std::string& image) { return image.substr(0, image.rfind('.')); }

    // A .wcs system is made only for a solved run and passed by pointer, null otherwise. The
    // release callback marks released and drops image; the tests expect it to run only with
    // -update.
    int outputs(const Solution& solution) {
        const std::optional<SolutionWcs> wcs =
            solution.ok ? std::optional<SolutionWcs>(solution_wcs(solution, width, height, command_line)) : std::nullopt;
        return write_legacy_outputs(options, solution, wcs ? &*wcs : nullptr, header, warning, log, results,
                                    [this] {
                                        released = true;
                                        image.reset();
                                    },
                                    timings);
    }

    RunOptions options;
    std::optional<FitsImage> image;
    FitsHeader header;
    std::string command_line = "vesquin -f image.fits";
    std::string warning;
    MessageLog log;
    ResultFiles results;
    RunTimings timings;
    bool released = false;
};

// A 16-bit image with an earlier solution and other cards.
std::string write_image(const test::TempDir& dir) {
    // The extra cards include an earlier solution (CTYPE1, CRVAL1 and CD1_1) that -update must
    // drop, and a HISTORY card. Pixel i holds i mod 1000, so pixel 999 holds 999.
    render::FitsLayout layout;
    layout.axes = {width, height};
    layout.extra_cards = {card("OBJECT", "'M42'"), card("CTYPE1", "'RA---TAN'"), card("CRVAL1", "10.0"),
                        card("EXPTIME", "30"), "HISTORY kept in place", card("CD1_1", "1E-4"),
                        card("DATE-OBS", "'2024-01-02T03:04:05'")};
    std::vector<double> raw(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>(i % 1000);
    const std::string path = dir.file("image.fits");
    EXPECT_TRUE(render::write_fits(path, layout, raw));
    return path;
}

// Splits on newlines; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Without a solution the run ends with 1 and removes a .wcs left by an earlier run. It writes a
// three-line .ini whose ERROR repeats the last log line, and it never releases the image.
TEST(LegacyOutputs, NoSolution) {
    test::TempDir dir;
    LegacyRun run(dir.file("image.fits"));
    ASSERT_TRUE(render::write_bytes(dir.file("image.wcs"), "an earlier run's"));
    Solution unsolved;
    unsolved.stats.quads_tried = 777;
    EXPECT_EQ(run.outputs(unsolved), 1);
    const std::string last = lines_of(run.log.text).back();
    // The elapsed time starts 100 s back, so only its decimals vary.
    EXPECT_EQ(last.rfind("No solution found (777 quads tried). Time 100.", 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 2), " s");
    EXPECT_FALSE(std::filesystem::exists(dir.file("image.wcs")));
    EXPECT_EQ(read_file(dir.file("image.ini")), "PLTSOLVD=F\r\nCMDLINE=vesquin -f image.fits\r\nERROR=" + last + "\r\n");
    EXPECT_FALSE(run.released);
}

TEST(LegacyOutputs, SolvedRunMessagesAndFiles) {
    // Both parities are run, each with and without -progress. -progress adds the counts line and
    // the warning, so five lines instead of three follow Solution found, and the .ini has one more
    // line.
    for (const int parity : {1, -1}) {
        for (const bool progress : {false, true}) {
            SCOPED_TRACE("parity " + std::to_string(parity) + (progress ? " with -progress" : ""));
            test::TempDir dir;
            LegacyRun run(write_image(dir));
            run.options.progress = progress;
            run.warning = progress ? "Solved far from the scale hint" : "";
            const Solution solution = solved(parity);
            EXPECT_EQ(run.outputs(solution), 0);

            // The expected text is built from the same centre system and SIP export the run makes,
            // so the format is checked rather than fixed numbers.
            const CentreWcs centre = centre_wcs(solution, width, height);
            const TanSipWcs sip = export_tan_sip(solution, width, height, 5);
            char expected[512];
            std::snprintf(expected, sizeof expected,
                          "Solution found: RA %.6f Dec %+.6f (deg, image centre), scale 1.5000\"/px, rotation %.2f "
                          "deg, %s\nFit: 50 stars, rms 0.800\"; header vs fit %.1e\", inverse %.1e px\n",
                          centre.crval1, centre.crval2, solution.rot, parity > 0 ? "not mirrored" : "mirrored",
                          sip.max_fit_error, sip.max_inverse_error);
            const std::size_t at = run.log.text.find("Solution found");
            ASSERT_NE(at, std::string::npos) << run.log.text;
            const std::vector<std::string> lines = lines_of(run.log.text.substr(at));
            ASSERT_EQ(lines.size(), progress ? 5u : 3u) << run.log.text;
            EXPECT_EQ(lines[0] + "\n" + lines[1] + "\n", expected);
            EXPECT_EQ(lines[2].rfind("Solved in 100.", 0), 0u) << lines[2];
            // The breakdown comes from timings and t_total: read 0.10, detect 0.20, quads 0.30,
            // solve 0.50, refit 0.40.
            EXPECT_EQ(lines[2].substr(lines[2].find(" s (")),
                      " s (read 0.10, detect 0.20, quads 0.30, solve 0.50, refit 0.40)");
            if (progress) {
                EXPECT_EQ(lines[3], "Quads tried 1234, code hits 56, verified 3");
                EXPECT_EQ(lines[4], "Solved far from the scale hint");  // the warning comes last
            }
            const std::string ini = read_file(dir.file("image.ini"));
            EXPECT_EQ(ini.rfind("PLTSOLVD=T\r\n", 0), 0u);
            EXPECT_EQ(lines_of(ini).size(), progress ? 15u : 14u) << ini;
            const std::string wcs = read_file(dir.file("image.wcs"));
            // The .wcs is a FITS header made of whole 2880-byte blocks.
            EXPECT_EQ(wcs.size() % 2880, 0u);
            EXPECT_NE(wcs.find("CRVAL1  ="), std::string::npos);
            EXPECT_FALSE(run.released);  // no -update: the image is not touched
        }
    }
}

// A_ORDER appears in the .wcs only with sip set. In both runs the .ini text equals ini_text of the
// centre system.
TEST(LegacyOutputs, SipCardsOnlyWithSip) {
    for (const bool with_sip : {false, true}) {
        test::TempDir dir;
        LegacyRun run(write_image(dir));
        run.options.sip = with_sip;
        ASSERT_EQ(run.outputs(solved(1)), 0);
        EXPECT_EQ(read_file(dir.file("image.wcs")).find("A_ORDER ") != std::string::npos, with_sip);
        // The .ini holds the centre system either way.
        const CentreWcs centre = centre_wcs(solved(1), width, height);
        EXPECT_EQ(read_file(dir.file("image.ini")), ini_text(&centre, run.command_line, "", ""));
    }
}

// A directory where the .wcs must go ends the run with 34. The last log line names the .wcs, and
// no Solution found line is written. Despite -update, the image is neither released nor changed.
// The .ini reports PLTSOLVD=F, and the .log holds exactly the log.
TEST(LegacyOutputs, WcsFileThatCannotBeWritten) {
    test::TempDir dir;
    const std::string image = write_image(dir);
    const std::string before = read_file(image);
    LegacyRun run(image);
    run.options.update = true;
    run.options.log = true;
    run.results.write_log = true;
    std::filesystem::create_directory(dir.file("image.wcs"));  // in the way of the .wcs file
    EXPECT_EQ(run.outputs(solved(1)), 34);
    EXPECT_EQ(lines_of(run.log.text).back(), "Error writing " + dir.file("image") + ".wcs");
    EXPECT_EQ(run.log.text.find("Solution found"), std::string::npos);
    EXPECT_FALSE(run.released);
    EXPECT_EQ(read_file(image), before);
    EXPECT_EQ(read_file(dir.file("image.ini")).rfind("PLTSOLVD=F\r\n", 0), 0u);
    EXPECT_EQ(read_file(dir.file("image.log")), run.log.text);
}

// Result files their owner made read-only are neither replaced nor removed, also for a
// process that could write them (the tests run as root in CI): the run ends with 34.
TEST(LegacyOutputs, ReadOnlyResultFilesAreKept) {
    test::TempDir dir;
    const std::string image = write_image(dir);
    for (const char* protect : {"image.wcs", "image.ini"}) {
        const std::string target = dir.file(protect);
        ASSERT_TRUE(render::write_bytes(target, "kept by its owner"));
        // permissions replaces the mode with read bits for owner and group only.
        std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        LegacyRun run(image);
        EXPECT_EQ(run.outputs(solved(1)), 34) << protect;
        EXPECT_NE(run.log.text.find("Error writing " + dir.file("image") + (protect == std::string("image.wcs") ? ".wcs" : ".ini")),
                  std::string::npos)
            << run.log.text;
        EXPECT_EQ(read_file(target), "kept by its owner") << protect;
        // Write permission is added back so the file can be removed and the next target starts
        // clean. No .tmp file may stay in the folder.
        std::filesystem::permissions(target, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        std::filesystem::remove(target);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path();
    }
    // A failed run keeps a protected .wcs of an earlier run instead of removing it.
    ASSERT_TRUE(render::write_bytes(dir.file("image.wcs"), "earlier solution"));
    // The file is made read-only again, this time ahead of a failed run.
    std::filesystem::permissions(dir.file("image.wcs"), std::filesystem::perms::owner_read);
    LegacyRun failed(image);
    // finish with code 1 and no system returns that code and leaves the protected .wcs in place.
    EXPECT_EQ(failed.results.finish(1, nullptr), 1);
    EXPECT_EQ(read_file(dir.file("image.wcs")), "earlier solution");
}

// With -update the image is released and rewritten: its earlier cards stay in order without the
// WCS ones, followed by the new WCS cards, while the pixel data stay as they were.
TEST(LegacyOutputs, UpdateReplacesTheWcsCardsOfTheImage) {
    test::TempDir dir;
    const std::string image = write_image(dir);
    LegacyRun run(image);
    run.options.update = true;
    // The header given to the run is read from the file itself, so the two match.
    run.image = read_fits_image(image);
    run.header = run.image->cards;
    EXPECT_EQ(run.outputs(solved(1)), 0);
    EXPECT_TRUE(run.released);
    EXPECT_FALSE(run.image.has_value());

    const FitsImage updated = read_fits_image(image);
    FitsHeader expected;
    // Expected: every non-WCS card in its place, then the WCS cards of this solution.
    for (const auto& c : run.header)
        if (!is_wcs_card(c)) expected.push_back(c);
    const std::size_t kept = expected.size();
    EXPECT_LT(kept, run.header.size());  // the earlier CTYPE1, CRVAL1, CD1_1 are gone
    const CentreWcs centre = centre_wcs(solved(1), width, height);
    const FitsHeader wcs = wcs_cards(export_tan_sip(solved(1), width, height, 5), centre, false, run.command_line);
    expected.insert(expected.end(), wcs.begin(), wcs.end());
    EXPECT_EQ(updated.cards, expected);
    // Pixel 999 was written as 999 mod 1000.
    EXPECT_EQ(updated.pixels.pixel_value(999), 999.0f);  // the data are untouched
    EXPECT_EQ(read_file(dir.file("image.ini")).rfind("PLTSOLVD=T\r\n", 0), 0u);
}

// A card the file lacks makes the header differ from the file, so the update fails with code 34.
// The image is released yet unchanged, the .wcs of this run is removed, and the .ini carries the
// error line.
TEST(LegacyOutputs, FailedUpdateRemovesTheWcsFile) {
    test::TempDir dir;
    const std::string image = write_image(dir);
    const std::string before = read_file(image);
    LegacyRun run(image);
    run.options.update = true;
    run.header = read_fits_image(image).cards;
    run.header.push_back(card("OBSERVER", "'not in the file'"));  // the file no longer matches
    EXPECT_EQ(run.outputs(solved(1)), 34);
    EXPECT_TRUE(run.released);
    const std::string last = lines_of(run.log.text).back();
    EXPECT_EQ(last.rfind("Error updating the header: " + image + ": ", 0), 0u) << last;
    EXPECT_EQ(run.log.text.find("Solution found"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("image.wcs")));
    EXPECT_EQ(read_file(image), before);
    EXPECT_EQ(read_file(dir.file("image.ini")), "PLTSOLVD=F\r\nCMDLINE=" + run.command_line + "\r\nERROR=" + last + "\r\n");
}

#ifndef _WIN32  // the kills need fork
// Runs the outputs of a solved run with -update and -log on the image in a child process;
// returns its pid.
pid_t start_outputs(const std::string& image) {
    const pid_t child = ::fork();
    if (child == 0) {
        LegacyRun run(image);
        run.options.update = true;
        run.options.log = true;
        run.results.write_log = true;
        run.image = read_fits_image(image);
        run.header = run.image->cards;
        ::_exit(run.outputs(solved(1)));
    }
    return child;
}

// Collects the names of the .tmp files now in the folder.
std::set<std::string> temporary_files(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".tmp") names.insert(entry.path().filename().string());
    return names;
}

// Killed at random moments, runs leave temporary files of the .wcs, .ini, .log and image
// beside the image; the next run on the image removes every one of them.
TEST(LegacyOutputs, TheNextRunRemovesTheTemporaryFilesOfKilledRuns) {
    // A first run is timed without a kill. Then up to 25 runs are killed after a random delay, and
    // every .tmp left is recorded. One last full run must end with 0 and leave no .tmp at all.
    test::TempDir dir;
    // 4096 x 2048 16-bit pixels: the header update copies 16 MiB, so kills land in every step.
    render::FitsLayout layout;
    layout.axes = {4096, 2048};
    const std::string image = dir.file("image.fits");
    const std::string bytes = render::fits_header_bytes(layout) + std::string(4096 * 2048 * 2, '\x01');
    ASSERT_TRUE(render::write_bytes(image, bytes));
    // span is the time of one whole run and sets the range of the kill delays.
    double start = now_seconds();
    int status = 0;
    pid_t child = start_outputs(image);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const double span = now_seconds() - start;

    // A fixed seed gives the same sequence of delays each time the test runs.
    std::mt19937 random(20261217);
    // Delays up to 1.2 times a run's time let some kills land after the child has already
    // finished.
    std::uniform_real_distribution<double> delay(0.0, 1.2 * span);
    const double deadline = now_seconds() + 15.0;  // bounds the test's time on slow machines
    int rounds = 0;
    std::set<std::string> seen;  // every temporary file a kill left, by name (they hold the pid)
    for (; rounds < 25 && now_seconds() < deadline; ++rounds) {
        // A run that got far enough has changed the image header, so each round starts from the
        // same bytes.
        ASSERT_TRUE(render::write_bytes(image, bytes));  // the header the run read, each time
        child = start_outputs(image);
        std::this_thread::sleep_for(std::chrono::duration<double>(delay(random)));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Every name seen is kept, since a later run may remove the files of earlier ones.
        for (const auto& name : temporary_files(dir.path)) seen.insert(name);
    }
    // This counts what remains just before the final run, for the printout.
    const std::size_t left = temporary_files(dir.path).size();
    ASSERT_TRUE(render::write_bytes(image, bytes));
    child = start_outputs(image);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::size_t after = temporary_files(dir.path).size();
    std::printf("%d killed runs (one takes %.2f s) left %zu temporary files, %zu of them there at the end; "
                "after the next run: %zu\n",
                rounds, span, seen.size(), left, after);
    // At least one kill must have left a temporary file, or the final check proves nothing.
    EXPECT_GT(seen.size(), 0u);  // the kills did land while files were written
    EXPECT_EQ(after, 0u);
}
#endif

}  // namespace
}  // namespace vesquin
