// A test fixture: the common rendered field (test_field) of Width x Height pixels as a FITS
// image in a temporary folder, and the test sky's catalogue built by the real builder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/sky_simulator.h"

namespace vesquin::test {

template <int Width, int Height>
class RenderedField : public ::testing::Test {
protected:
    void SetUp() override {
        if (kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        catalogue = cached_catalogue(kCatalogueBuilder, test_sky());
        pointing = test_field(Width, Height);
        image = dir.file("field.fits");
        ASSERT_TRUE(render_fits(image, project_stars(test_sky(), pointing), pointing));
    }
    std::string catalogue;
    Pointing pointing;
    TempDir dir;
    std::string image;
};

}  // namespace vesquin::test
