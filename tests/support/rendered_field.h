// A test fixture: the common rendered field (test_field) of Width x Height pixels as a FITS
// image in a temporary folder, and the test sky's catalogue built by the real builder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/catalogue_cache.h"

namespace vesquin::test {

template <int Width, int Height>
class RenderedField : public ::testing::Test {
protected:
    void SetUp() override {
        if (kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        catalogue = cached_catalogue(kCatalogueBuilder, render::test_sky());
        pointing = render::test_field(Width, Height);
        image = dir.file("field.fits");
        ASSERT_TRUE(render::render_fits(image, render::project_stars(render::test_sky(), pointing), pointing));
    }
    std::string catalogue;
    render::Pointing pointing;
    TempDir dir;
    std::string image;
};

}  // namespace vesquin::test
