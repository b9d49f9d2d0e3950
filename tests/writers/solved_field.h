// Test fixture: one rendered field with its catalogue and its truth, solved by the real
// program in the tests of the result files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/app/run_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/sky_simulator.h"

namespace vesquin::test {

// Runs /usr/bin/python3 (which has astropy) on a script with arguments.
inline ProgramResult python(const std::string& script, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-c", script});
    return run_program("/usr/bin/python3", arguments);
}

class SolvedField : public ::testing::Test {
protected:
    void SetUp() override {
        if (kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        catalogue = cached_catalogue(kCatalogueBuilder, test_sky());
        pointing.ra_deg = 150.0;
        pointing.dec_deg = 30.0;
        pointing.scale_arcsec_px = 8.0;
        pointing.rotation_deg = 20.0;
        pointing.width = 800;
        pointing.height = 600;
        image = dir.file("field.fits");
        ASSERT_TRUE(render_fits(image, project_stars(test_sky(), pointing), pointing));
    }
    std::string catalogue;
    Pointing pointing;
    TempDir dir;
    std::string image;
};

}  // namespace vesquin::test
