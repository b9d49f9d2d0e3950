// The simulated camera the end-to-end tests trust: checked against the solver's own
// geometry (an independent formula path) and against itself.
#include "tools/render/sky_simulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solve/geometry.h"

namespace vesquin {
namespace {

TEST(SkySimulator, ProjectionAndItsInverseAgree) {
    render::Pointing p;
    p.ra_deg = 359.5;
    p.dec_deg = 60;
    p.scale_arcsec_px = 5;
    p.rotation_deg = 37;
    p.parity = -1;
    p.width = 2000;
    p.height = 1500;
    p.radial_k = 0.002;
    p.epoch = p.catalogue_epoch;  // no proper motion
    std::vector<render::SkyStar> stars;
    for (double x = 10; x < 2000; x += 190) {
        for (double y = 10; y < 1500; y += 170) {
            render::SkyStar s;
            render::pixel_to_sky(p, x, y, s.ra_deg, s.dec_deg);
            s.mag = x / 1000 + y / 10000;  // keeps the raster order when sorted
            stars.push_back(s);
        }
    }
    const std::vector<render::ImageStar> seen = render::project_stars(stars, p);
    ASSERT_EQ(seen.size(), stars.size());
    double worst = 0;
    std::size_t k = 0;
    for (double x = 10; x < 2000; x += 190) {
        for (double y = 10; y < 1500; y += 170) {
            worst = std::max(worst, std::hypot(seen[k].x - x, seen[k].y - y));
            ++k;
        }
    }
    std::printf("worst round trip %.3g px\n", worst);
    EXPECT_LT(worst, 1e-6);  // pixels
}

TEST(SkySimulator, LinearPartMatchesTheSolversConventions) {
    // One pixel along +x and +y from the centre, projected with the solver's tan_project,
    // gives the scale, rotation and parity the pointing states.
    for (const int parity : {1, -1}) {
        render::Pointing p;
        p.ra_deg = 10;
        p.dec_deg = -20;
        p.scale_arcsec_px = 2;
        p.rotation_deg = 120;
        p.parity = parity;
        double ra = 0;
        double dec = 0;
        render::pixel_to_sky(p, p.width / 2.0 + 1, p.height / 2.0, ra, dec);
        const TangentPoint ex = tan_project(ra, dec, p.ra_deg, p.dec_deg);
        render::pixel_to_sky(p, p.width / 2.0, p.height / 2.0 + 1, ra, dec);
        const TangentPoint ey = tan_project(ra, dec, p.ra_deg, p.dec_deg);
        const double det = ey.eta * ex.xi - ey.xi * ex.eta;
        EXPECT_NEAR(std::sqrt(std::fabs(det)), 2.0, 1e-9);
        EXPECT_NEAR(std::atan2(ex.eta, ex.xi) * 180 / 3.14159265358979323846, 120.0, 1e-7);
        EXPECT_EQ(det > 0 ? 1 : -1, parity);
    }
}

TEST(SkySimulator, RandomSkyFillsItsCapAtTheDensity) {
    const std::vector<render::SkyStar> stars = render::random_sky(5, 0.5, 89, 3, 20);
    // Cap of 3 degrees: 28.27 square degrees, 565 stars.
    EXPECT_EQ(stars.size(), 565u);
    EXPECT_EQ(render::stars_within(stars, 0.5, 89, 3.0001).size(), stars.size());
    EXPECT_LT(render::stars_within(stars, 0.5, 89, 1.5).size(), stars.size() / 3);
    for (const auto& s : stars) {
        EXPECT_GE(s.ra_deg, 0);
        EXPECT_LT(s.ra_deg, 360);
        EXPECT_GE(s.mag, 4.0);
        EXPECT_LE(s.mag, 10.5);
    }
}

}  // namespace
}  // namespace vesquin
