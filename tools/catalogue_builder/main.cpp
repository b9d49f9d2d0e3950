// vesquin-catalogue: builds a catalogue folder from star tables (CSV, ECSV, FITS) and
// astrometry.net index files.
// Exit codes: 0 built, 1 the build failed (input, output), 2 usage error.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "platform/standard_streams.h"
#include "tools/catalogue_builder/build_catalogue.h"

// Parses the arguments, builds, then prints the build summary to standard output. Every line of
// the summary comes from the returned BuildSummary and the options.
int main(int argc, char** argv) {
    using namespace vesquin;
    plain_standard_streams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    BuildOptions options;
    // parse_build_options answers with a string. The word "help" asks for the usage text, an empty
    // string means the options are good, and anything else is the error message.
    const std::string error = parse_build_options(args, options);
    if (error == "help") {
        std::fputs(build_usage, stdout);
        return 0;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "vesquin-catalogue: %s\n%s", error.c_str(), build_usage);
        return 2;
    }
    try {
        const BuildSummary s = build_catalogue(options);
        for (const std::string& line : s.inputs.described) std::printf("read %s\n", line.c_str());
        const RowCounts& rows = s.inputs.rows;
        if (rows.missing > 0) std::printf("stars without a position or magnitude skipped: %zu\n", rows.missing);
        // moved and unmoved count only stars whose own epoch differed from the catalogue epoch.
        // When every star was already at the catalogue epoch, both are zero and the line is left
        // out.
        if (rows.moved + rows.unmoved > 0)
            std::printf("epoch: %zu stars moved to %.1f by their proper motions, %zu without left at their own\n",
                        rows.moved, options.epoch, rows.unmoved);
        // With one input too when its files repeat stars (healpix tiles at their margins).
        if (s.inputs.read.size() > 1 || s.inputs.duplicates > 0) {
            std::printf("inputs:");
            // Joins the per-input counts with " + ", so read {1200, 300} prints "inputs: 1200 +
            // 300 stars, ...".
            for (std::size_t i = 0; i < s.inputs.read.size(); ++i)
                std::printf("%s%zu", i == 0 ? " " : " + ", s.inputs.read[i]);
            std::printf(" stars, %zu later ones within 3\" of earlier ones dropped\n", s.inputs.duplicates);
        }
        if (s.inputs.skipped > 0) std::printf("bad lines skipped: %zu\n", s.inputs.skipped);
        std::printf("stars: %zu of %zu read, in %zu of 41252 tiles\n", s.stars, s.stars_read, s.tiles_used);
        for (const ClassSummary& c : s.classes) {
            std::printf("quads: %zu from %zu kept stars (star table %zu", c.quads, c.kept, c.star_table);
            if (c.dropped > 0) std::printf(", %zu left out: midpoint at a pole", c.dropped);
            std::printf(") in %s, %.1f s\n", quad_class_file_name(c.quad_class).c_str(), c.seconds);
        }
        // The cast matches %llu whatever unsigned type the byte count has.
        std::printf("%s: %llu bytes\n", stars_file_name, static_cast<unsigned long long>(s.stars_bytes));
        for (const ClassSummary& c : s.classes)
            std::printf("%s: %llu bytes\n", quad_class_file_name(c.quad_class).c_str(),
                        static_cast<unsigned long long>(c.quad_bytes));
        for (const std::string& name : s.removed_old_quads) std::printf("removed the older %s\n", name.c_str());
        std::printf("seconds: %.1f\n", s.seconds);
        return 0;
    } catch (const std::exception& e) {
        // The leading newline ends any progress-bar line that the build left half drawn on
        // standard error.
        std::fprintf(stderr, "\nvesquin-catalogue: %s\n", e.what());
        return 1;
    }
}
