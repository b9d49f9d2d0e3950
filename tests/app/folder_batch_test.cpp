// The folder batch: which files are listed, in which order they run, when the batch stops,
// and its summary.
#include "app/folder_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A stand-in for the run: records each call and returns the code given for its file name.
struct FakeRun {
    // Looked up by the bare file name, so the folder part of the path passed to the run does not
    // matter.
    std::map<std::string, int> codes;  // by file name; missing names solve (0)
    // Files in the order the batch ran them.
    std::vector<std::string> calls;
    // argc and argv of the latest call, kept so the test can check that the batch passes its own
    // arguments through unchanged.
    int argc_seen = 0;
    const char* const* argv_seen = nullptr;

    // The lambda captures `this`, so this `FakeRun` must outlive every function it hands out.
    RunFunction function() {
        return [this](int argc, const char* const* argv, const std::string& file) {
            calls.push_back(file);
            argc_seen = argc;
            argv_seen = argv;
            const auto it = codes.find(std::filesystem::path(file).filename().string());
            return it == codes.end() ? 0 : it->second;
        };
    }
};

// "f3.fits" for 3 (built with += : "f" + std::string trips a false -Wrestrict in GCC 12).
std::string file_name(int i) {
    std::string name = "f";
    name += std::to_string(i);
    name += ".fits";
    return name;
}

// Five entries, matching the argc of 5 given to `run_folder_batch`.
const char* const arguments[] = {"vesquin", "-f", "folder", "-r", "5"};

// Extensions match in any case, and a `.gz` after a FITS extension counts, but a bare `.gz`,
// `.txt.gz` or `.txt` does not. `.fits` with no stem, a directory, and a dangling link are
// skipped. Sorting is by byte value, so "B.FIT" (0x42) comes before "a.fits" (0x61), and UTF-8
// names come last.
TEST(FolderBatch, ListsRegularFitsFilesSortedBytewise) {
    test::TempDir dir;
    // Compressed FITS and pictures are images too; a bare .gz or a text file is not.
    for (const char* name : {"a.fits", "B.FIT", "c.fts", "d.fits.gz", "e.txt", ".fits", "f.Fits", "\xc3\xa9t\xc3\xa9.fit",
                             "g.fz", "h.TIFF", "i.jpeg", "j.png", "k.gz", "l.txt.gz", "m.jpg", "n.tif", "o.FIT.GZ"})
        ASSERT_TRUE(render::write_bytes(dir.file(name), "x"));
    std::filesystem::create_directory(dir.file("x.fits"));
    std::filesystem::create_symlink(dir.file("a.fits"), dir.file("link.fits"));      // followed: a regular file
    std::filesystem::create_symlink(dir.file("gone.fits"), dir.file("dangling.fit"));  // nothing behind it
    const std::vector<std::string> expected = {dir.file("B.FIT"),    dir.file("a.fits"),    dir.file("c.fts"),
                                               dir.file("d.fits.gz"), dir.file("f.Fits"),    dir.file("g.fz"),
                                               dir.file("h.TIFF"),    dir.file("i.jpeg"),    dir.file("j.png"),
                                               dir.file("link.fits"), dir.file("m.jpg"),     dir.file("n.tif"),
                                               dir.file("o.FIT.GZ"),
                                               dir.file("\xc3\xa9t\xc3\xa9.fit")};  // bytes above 0x7F last
    EXPECT_EQ(list_fits_files(dir.path), expected);
    // A trailing slash on the folder still yields the same paths, with one separator.
    EXPECT_EQ(list_fits_files(dir.path + "/"), expected);  // one separator either way
    // A missing folder gives an empty list rather than an error.
    EXPECT_TRUE(list_fits_files(dir.file("missing")).empty());
}

// `processed` is the number of calls expected, and `result` is the batch's exit code.
struct BatchCase {
    std::string name;
    int files;                    // named f1.fits .. fN.fits
    std::map<std::string, int> codes;
    int processed;
    int result;
    std::string summary;          // after the folder path's own lines
};

// The batch returns the first nonzero code it sees. It keeps going after codes 1 and 16 and stops
// after 32 or 33. For example, with five files and f3 giving 32, it runs f1 to f3 and reports 2
// solved and 2 not processed. When the database error comes at the last file, nothing is left, so
// the "not processed" part is left out.
TEST(FolderBatch, RunsEveryFileUntilADatabaseError) {
    const std::vector<BatchCase> cases = {
        {"all solved", 3, {}, 3, 0, "Folder %F: 3 of 3 solved\n"},
        {"third has no catalogue", 5, {{"f3.fits", 32}}, 3, 32,
         "Not solved: %F/f3.fits\nFolder %F: 2 of 5 solved, 2 not processed (stopped at a database error)\n"},
        {"first fails, then unreadable catalogue", 4, {{"f1.fits", 1}, {"f2.fits", 33}}, 2, 1,
         "Not solved: %F/f1.fits\nNot solved: %F/f2.fits\n"
         "Folder %F: 0 of 4 solved, 2 not processed (stopped at a database error)\n"},
        {"codes 1 then 16 go on", 4, {{"f2.fits", 1}, {"f3.fits", 16}}, 4, 1,
         "Not solved: %F/f2.fits\nNot solved: %F/f3.fits\nFolder %F: 2 of 4 solved\n"},
        {"database error at the last file", 2, {{"f2.fits", 33}}, 2, 33, "Not solved: %F/f2.fits\nFolder %F: 1 of 2 solved\n"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        for (int i = 1; i <= c.files; ++i) ASSERT_TRUE(render::write_bytes(dir.file(file_name(i)), ""));
        FakeRun run;
        run.codes = c.codes;
        // The summary and the "Not solved" lines go to standard output.
        testing::internal::CaptureStdout();
        const int code = run_folder_batch(5, arguments, dir.path, run.function());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.result) << c.name;
        ASSERT_EQ(run.calls.size(), static_cast<std::size_t>(c.processed)) << c.name;
        for (int i = 0; i < c.processed; ++i) EXPECT_EQ(run.calls[i], dir.file(file_name(i + 1)));
        EXPECT_EQ(run.argc_seen, 5);
        EXPECT_EQ(run.argv_seen, arguments);
        std::string expected = c.summary;
        // Puts the temporary folder's path in place of each "%F".
        for (std::size_t at; (at = expected.find("%F")) != std::string::npos;) expected.replace(at, 2, dir.path);
        EXPECT_EQ(out, expected) << c.name;
    }
}

// An empty folder and a missing folder get the same message and code 16, and the run is never
// called.
TEST(FolderBatch, FolderWithoutFitsFiles) {
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("notes.txt"), ""));
    FakeRun run;
    for (const std::string& folder : {dir.path, dir.file("missing")}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_folder_batch(5, arguments, folder, run.function()), 16);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "No FITS files in " + folder + "\n");
    }
    EXPECT_TRUE(run.calls.empty());
}

// "a.fit" and "a.fits" share the stem "a", so their result files would collide. Both full paths
// are named on standard error, "b.fits" is not, and all three files still run.
TEST(FolderBatch, WarnsWhenTwoFilesShareTheirResultFiles) {
    test::TempDir dir;
    for (const char* name : {"a.fit", "a.fits", "b.fits"}) ASSERT_TRUE(render::write_bytes(dir.file(name), ""));
    FakeRun run;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_folder_batch(5, arguments, dir.path, run.function()), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Ends the capture of standard output; its content is not checked here.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(dir.file("a.fit")), std::string::npos) << err;
    EXPECT_NE(err.find(dir.file("a.fits")), std::string::npos) << err;
    EXPECT_EQ(err.find("b.fits"), std::string::npos) << err;
    EXPECT_EQ(run.calls.size(), 3u);  // a warning, not a refusal
}

}  // namespace
}  // namespace vesquin
