// Scale and rotation of a wide field are reported at the image centre, where ra and dec
// are, whatever tangent point the plate model was fitted about.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"

namespace vesquin {
namespace {

// A 20 degree field at Dec +60 rendered as a star list; the plate fit runs from the true
// pixels about a tangent point `offset` degrees north-east of the centre.
TEST(CentrePointing, TwentyDegreeFieldAtDecSixtyReportsTheRotationAtTheCentre) {
    struct Case { double rot; int parity; double offset; };
    const Case cases[] = {{35.0, 1, 0.0}, {35.0, 1, 2.0}, {-110.0, -1, 2.0}, {170.0, 1, 1.0}};
    const std::vector<render::SkyStar> sky = render::random_sky(105, 120, 60, 16, 4);
    for (const Case& c : cases) {
        render::Pointing p;
        p.ra_deg = 120.0;
        p.dec_deg = 60.0;
        p.width = 2000;
        p.height = 1500;
        p.scale_arcsec_px = 20.0 * 3600 / p.width;
        p.rotation_deg = c.rot;
        p.parity = c.parity;
        p.epoch = p.catalogue_epoch;  // no proper motion between the list and the image
        const std::vector<render::ImageStar> stars = render::project_stars(sky, p);
        ASSERT_GT(stars.size(), 500u);

        Solution s;
        s.ra0 = p.ra_deg + c.offset / std::cos(p.dec_deg * 3.14159265358979323846 / 180);
        s.dec0 = p.dec_deg + c.offset;
        std::vector<double> x, y;
        std::vector<TangentPoint> z;
        std::vector<PixelPoint> predicted;
        for (const render::ImageStar& star : stars) {
            double ra = 0, dec = 0;
            render::pixel_to_sky(p, star.x, star.y, ra, dec);
            x.push_back(star.x);
            y.push_back(star.y);
            z.push_back(tan_project(ra, dec, s.ra0, s.dec0));
            predicted.push_back({star.x + 0.7, star.y - 0.4});
        }
        ASSERT_TRUE(refine_plate_fit(z, predicted, x, y, p.width, p.height, s)) << c.rot << " " << c.offset;
        derive_pointing(s);
        const double rot_error = std::fabs(std::fmod(s.rot - c.rot + 540.0, 360.0) - 180.0);
        const double centre = test::separation_deg(s.ra, s.dec, p.ra_deg, p.dec_deg) * 3600;
        std::printf("rot %.0f parity %+d tangent point %.0f deg off: rotation error %.5f deg, scale %.2e, "
                    "centre %.3f\", rms %.3f\"\n", c.rot, c.parity, c.offset, rot_error,
                    s.scale / p.scale_arcsec_px - 1, centre, s.rms);
        EXPECT_LT(rot_error, 0.01) << c.rot << " " << c.offset;
        EXPECT_LT(std::fabs(s.scale / p.scale_arcsec_px - 1), 1e-4) << c.rot << " " << c.offset;
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_LT(centre, 0.5 * p.scale_arcsec_px);
    }
}

}  // namespace
}  // namespace vesquin
