#include "catalogue/quad_classes.h"

#include <gtest/gtest.h>

namespace vesquin {
namespace {

TEST(QuadClasses, NamesAndTheClassThatFitsAField) {
    EXPECT_EQ(quad_class_file_name(0), "quads_62.5_125_v2.bin");
    EXPECT_EQ(quad_class_file_name(legacy_quad_class), "quads_1000_2000_v2.bin");
    EXPECT_EQ(quad_class_name(quad_class_count - 1), "32000_64000");
    struct Case {
        double field_deg;  // short side
        const char* fits;
    };
    // The largest class whose quads reach at most half the field; the smallest below it.
    const Case cases[] = {{0.03, "62.5_125"}, {0.1, "62.5_125"},  {0.15, "125_250"},    {0.25, "125_250"},
                          {0.5, "250_500"},   {1.0, "500_1000"}, {10.0, "8000_16000"}, {90.0, "32000_64000"}};
    for (const Case& c : cases) EXPECT_EQ(quad_class_name(class_for_field(c.field_deg * 3600)), c.fits) << c.field_deg;
    // Every class is the 1000-2000 rule scaled: bands a factor of 2 apart, each twice as wide as its lo.
    for (int c = 1; c < quad_class_count; ++c) {
        EXPECT_EQ(quad_classes[c].lo_arcsec, 2 * quad_classes[c - 1].lo_arcsec);
        EXPECT_EQ(quad_classes[c].hi_arcsec, 2 * quad_classes[c].lo_arcsec);
    }
}

}  // namespace
}  // namespace vesquin
