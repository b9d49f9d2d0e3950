// vesquin-solve-field's option table and output names: getopt's forms as callers write them,
// the options it notes as ignored, and solve-field's naming rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/solve_field/output_names.h"
#include "app/solve_field/solve_field_options.h"

namespace vesquin {
namespace {

std::string parse(std::vector<std::string> words, SolveFieldOptions& options) {
    std::vector<const char*> argv = {"vesquin-solve-field"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parse_solve_field_options(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(SolveFieldOptions, GetoptFormsAndValues) {
    SolveFieldOptions o;
    // Grouped flags, an attached short value, "--name=value", sexagesimal positions, a
    // negative declination as the value of -4, and NINA's literal "-center" (-c "enter").
    ASSERT_EQ(parse({"-pO", "-z2", "--scale-units=aw", "-L", "30", "-H", "40", "-3", "05:35:17.3", "-4", "-05:23:28",
                     "--radius=2", "--parity", "neg", "-center", "-l", "20", "a.fits", "b.xyls"},
                    o),
              "");
    EXPECT_TRUE(o.no_plots);
    EXPECT_TRUE(o.overwrite);
    EXPECT_EQ(o.downsample, 2);
    EXPECT_EQ(o.scale_units, "arcminwidth");
    EXPECT_NEAR(o.ra_deg, 83.822083, 1e-6);
    EXPECT_NEAR(o.dec_deg, -5.391111, 1e-6);
    EXPECT_EQ(o.radius_deg, 2.0);
    EXPECT_EQ(o.parity, 1);  // "neg": mirrored, the report's +1
    EXPECT_EQ(o.cpulimit_s, 20.0);
    EXPECT_EQ(o.inputs, (std::vector<std::string>{"a.fits", "b.xyls"}));
    EXPECT_EQ(o.ignored, (std::vector<std::string>{"--code-tolerance"}));
}

TEST(SolveFieldOptions, OutputNames) {
    struct Case {
        std::vector<std::string> words;
        std::string wcs, solved, corr, plot;
    };
    const std::vector<Case> cases = {
        {{"d/m42.fits"}, "d/m42.wcs", "d/m42.solved", "d/m42.corr", "d/m42-ngc.png"},
        {{"-D", "out", "d/m42.fits"}, "out/m42.wcs", "out/m42.solved", "out/m42.corr", "out/m42-ngc.png"},
        {{"-o", "x", "-p", "m42.jpg"}, "./x.wcs", "./x.solved", "./x.corr", ""},
        {{"-W", "/tmp/solution.wcs", "-S", "none", "-B", "r/%s-%s.corr", "d/m42.fits"}, "/tmp/solution.wcs", "",
         "r/m42-m42.corr", "d/m42-ngc.png"},
    };
    for (const Case& c : cases) {
        SolveFieldOptions o;
        ASSERT_EQ(parse(c.words, o), "");
        const OutputNames names = output_names(o, o.inputs[0]);
        EXPECT_EQ(names.wcs, c.wcs);
        EXPECT_EQ(names.solved, c.solved);
        EXPECT_EQ(names.corr, c.corr);
        EXPECT_EQ(names.plot, c.plot);
    }
}

}  // namespace
}  // namespace vesquin
