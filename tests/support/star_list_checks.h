// Solving a written star list with the real program, and the checks of a run that must
// find the rendered pointing or must find nothing: shared by the end-to-end tests of
// partly hidden and partly crowded fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tests/support/sky_simulator.h"

namespace vesquin::test {

// Given the list, the catalogue folder, the square image side and a scale hint (0: blind).
inline ProgramResult solve_star_list(const std::string& list, const std::string& catalogue, int side,
                                     double scale_hint) {
    std::vector<std::string> args = {"--stars", list, "--size", std::to_string(side), std::to_string(side),
                                     "-d", catalogue, "--epoch", "2026"};
    if (scale_hint > 0) args.insert(args.end(), {"--scale", std::to_string(scale_hint)});
    return run_program(VESQUIN_EXE, args);
}

// Solved, within a pixel of the pointing at the image centre, with its parity.
inline void expect_solved_at(const ProgramResult& run, const Pointing& p, const std::string& what) {
    const auto r = parse_report(run.out);
    const double centre =
        separation_deg(report_number(r, "ra"), report_number(r, "dec"), p.ra_deg, p.dec_deg) * 3600;
    std::printf("%s: exit %d, centre %.1f\", kmatch %s of %s, log10p %s\n", what.c_str(), run.exit_code, centre,
                r.count("kmatch") ? r.at("kmatch").c_str() : "-", r.count("nverify") ? r.at("nverify").c_str() : "-",
                r.count("log10p") ? r.at("log10p").c_str() : "-");
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
    EXPECT_LT(centre, p.scale_arcsec_px) << what;
    EXPECT_EQ(report_number(r, "parity"), p.parity) << what;
}

inline void expect_unsolved(const ProgramResult& run, const std::string& what) {
    const auto r = parse_report(run.out);
    std::printf("%s: exit %d, best rejected %s\n", what.c_str(), run.exit_code,
                r.count("best_rejected") ? r.at("best_rejected").c_str() : "-");
    EXPECT_NE(run.exit_code, 0) << what << "\n" << run.out;
    EXPECT_NE(report_number(r, "ok"), 1.0) << what;
}

}  // namespace vesquin::test
