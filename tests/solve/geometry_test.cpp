// Gnomonic projection, polynomial terms, plate model and pointing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solve/geometry.h"
#include "tests/support/sky_distance.h"

namespace vesquin {
namespace {

using test::separation_arcsec;

TEST(TanProject, TangentPointMapsToOrigin) {
    for (double dec0 : {-89.5, -30.0, 0.0, 45.0, 89.9}) {
        const TangentPoint t = tan_project(123.4, dec0, 123.4, dec0);
        EXPECT_EQ(t.xi, 0.0) << dec0;
        EXPECT_EQ(t.eta, 0.0) << dec0;
    }
}

TEST(TanProject, AxesPointEastAndNorth) {
    const TangentPoint east = tan_project(10.01, 20.0, 10.0, 20.0);
    EXPECT_GT(east.xi, 0.0);
    EXPECT_NEAR(east.xi, 0.01 * std::cos(20.0 * 3.14159265358979323846 / 180.0) * 3600.0, 1e-3);
    const TangentPoint north = tan_project(10.0, 20.01, 10.0, 20.0);
    EXPECT_NEAR(north.xi, 0.0, 1e-9);
    EXPECT_NEAR(north.eta, 36.0, 1e-4);
}

TEST(TanUnproject, OriginGivesTangentPointReduced) {
    struct Case { double ra0, dec0, ra, dec; };
    const Case cases[] = {{0.0, 0.0, 0.0, 0.0}, {359.5, 10.0, 359.5, 10.0}, {-10.0, -45.0, 350.0, -45.0},
                          {725.0, 60.0, 5.0, 60.0}, {180.0, 90.0, 180.0, 90.0}};
    for (const Case& c : cases) {
        const SkyCoord s = tan_unproject(0.0, 0.0, c.ra0, c.dec0);
        EXPECT_NEAR(s.ra, c.ra, 1e-12) << c.ra0;
        EXPECT_NEAR(s.dec, c.dec, 1e-12) << c.ra0;
    }
}

TEST(TanUnproject, WestOfRaZeroStaysBelow360) {
    for (double xi : {-1e-9, -0.001, -1.0, -3600.0}) {
        const SkyCoord s = tan_unproject(xi, 0.0, 0.0, 30.0);
        EXPECT_GE(s.ra, 0.0) << xi;
        EXPECT_LT(s.ra, 360.0) << xi;
        EXPECT_GT(s.ra, 358.0) << xi;
    }
}

// Round trips: sky -> plane -> sky near RA 0 and within 2 degrees of both poles.
TEST(TanProjection, RoundTripsNearRaZeroAndPoles) {
    struct Case { double ra0, dec0; };
    const Case centres[] = {{0.0, 0.0}, {359.9, -5.0}, {0.05, 45.0}, {10.0, 88.0}, {200.0, 89.99},
                            {300.0, -88.5}, {0.0, -89.9}, {90.0, 90.0}};
    double worst = 0.0;
    for (const Case& c : centres) {
        for (double dx : {-1.5, -0.3, 0.0, 0.7, 1.5}) {
            for (double dy : {-1.5, 0.0, 0.4, 1.5}) {
                // Points on the plane up to about 2 degrees from the tangent point.
                const SkyCoord s = tan_unproject(dx * 3600.0, dy * 3600.0, c.ra0, c.dec0);
                const TangentPoint t = tan_project(s.ra, s.dec, c.ra0, c.dec0);
                const double err = std::hypot(t.xi - dx * 3600.0, t.eta - dy * 3600.0);
                worst = std::max(worst, err);
                EXPECT_GE(s.ra, 0.0);
                EXPECT_LT(s.ra, 360.0);
                EXPECT_LE(std::abs(s.dec), 90.0);
            }
        }
    }
    EXPECT_LT(worst, 1e-6) << "worst plane round-trip error " << worst << " arcsec";
}

TEST(TanProjection, DistanceFromTangentPointIsGnomonic) {
    // A point at plane radius rho lies atan(rho) away on the sky.
    const double rho_arcsec = 5000.0;
    const SkyCoord s = tan_unproject(rho_arcsec * 0.6, rho_arcsec * 0.8, 359.99, 89.0);
    const double expected = std::atan(rho_arcsec / 3600.0 * 3.14159265358979323846 / 180.0) * 180.0 /
                            3.14159265358979323846 * 3600.0;
    EXPECT_NEAR(separation_arcsec(s.ra, s.dec, 359.99, 89.0), expected, 1e-5);
}

TEST(WithinRadius, EdgeAndNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double ra, dec, ra0, dec0, radius; bool inside; };
    const Case cases[] = {
        {10.0, 20.0, 10.0, 20.0, 0.0, true},       // the centre itself with radius 0
        {10.0, 21.0, 10.0, 20.0, 1.5, true},
        {10.0, 22.0, 10.0, 20.0, 1.5, false},
        {359.5, 0.0, 0.5, 0.0, 1.01, true},       // across RA 0
        {0.0, 0.0, 0.0, 90.0, 89.0, false},
        {nan, 20.0, 10.0, 20.0, 5.0, false},
        {10.0, nan, 10.0, 20.0, 5.0, false},
        {10.0, 20.0, nan, 20.0, 5.0, false},
        {10.0, 20.0, 10.0, 20.0, nan, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(within_radius(c.ra, c.dec, c.ra0, c.dec0, c.radius), c.inside)
            << c.ra << " " << c.dec << " r=" << c.radius;
    }
}

TEST(PolyTerms, CountsAndOrder) {
    double out[21];
    EXPECT_EQ(poly_terms(2.0, 3.0, 0, out), 1);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(poly_terms(2.0, 3.0, 1, out), 3);
    EXPECT_EQ(poly_terms(2.0, 3.0, 5, out), 21);
    ASSERT_EQ(poly_terms(2.0, 3.0, 3, out), 10);
    // 1, v, u, v^2, uv, u^2, v^3, uv^2, u^2v, u^3 with u = 2, v = 3.
    const double expected[10] = {1, 3, 2, 9, 6, 4, 27, 18, 12, 8};
    for (int t = 0; t < 10; ++t) EXPECT_EQ(out[t], expected[t]) << t;
}

Solution linear_solution(double scale, double rot_deg, int parity) {
    Solution s;
    s.ra0 = 150.0;
    s.dec0 = 30.0;
    s.norm = 1000.0;  // a 2000 x 1500 image
    const double r = rot_deg * 3.14159265358979323846 / 180.0;
    const double k = scale * s.norm;
    // xi = k (cos x - p sin y) ..., eta = k (sin x + p cos y): rot from atan2(c, a).
    s.cx[2] = k * std::cos(r);
    s.cy[2] = k * std::sin(r);
    s.cx[1] = -parity * k * std::sin(r);
    s.cy[1] = parity * k * std::cos(r);
    return s;
}

TEST(DerivePointing, ScaleRotationParity) {
    struct Case { double scale, rot; int parity; };
    const Case cases[] = {{1.5, 0.0, 1}, {2.0, 30.0, 1}, {0.7, -120.0, -1}, {3.0, 180.0, 1}, {1.0, 90.0, -1}};
    for (const Case& c : cases) {
        Solution s = linear_solution(c.scale, c.rot, c.parity);  // centred on the tangent point
        derive_pointing(s);
        EXPECT_NEAR(s.scale, c.scale, 1e-12);
        EXPECT_NEAR(s.rot, c.rot, 1e-9);
        EXPECT_GT(s.rot, -180.0);
        EXPECT_LE(s.rot, 180.0);
        EXPECT_EQ(s.parity, c.parity);
        const SkyCoord want = tan_unproject(0.0, 0.0, 150.0, 30.0);
        EXPECT_EQ(s.ra, want.ra);
        EXPECT_EQ(s.dec, want.dec);
    }
}

// With the image centre away from the tangent point, scale and rotation are those of the
// plane tangent at the centre: compared with central differences of the plate model
// there, projected about the centre.
TEST(DerivePointing, ScaleAndRotationAreThoseAtTheImageCentre) {
    struct Case { double xi, eta, rot; int parity; };
    const Case cases[] = {{36.0, 0.0, 30.0, 1}, {0.0, 18000.0, -75.0, -1}, {25200.0, -14400.0, 170.0, 1},
                          {-36000.0, 30000.0, 0.0, -1}};
    for (const Case& c : cases) {
        Solution s = linear_solution(2.0, c.rot, c.parity);
        s.cx[0] = c.xi;
        s.cy[0] = c.eta;
        derive_pointing(s);
        const SkyCoord centre = pixel_to_sky(s, 2000, 1500, 1000.0, 750.0);
        const auto plane = [&](double x, double y) {
            const SkyCoord p = pixel_to_sky(s, 2000, 1500, x, y);
            return tan_project(p.ra, p.dec, centre.ra, centre.dec);
        };
        const TangentPoint xp = plane(1001, 750), xm = plane(999, 750), yp = plane(1000, 751), ym = plane(1000, 749);
        const double a = (xp.xi - xm.xi) / 2, c2 = (xp.eta - xm.eta) / 2;
        const double b = (yp.xi - ym.xi) / 2, d = (yp.eta - ym.eta) / 2;
        EXPECT_NEAR(s.rot, std::atan2(c2, a) * 180 / 3.14159265358979323846, 1e-7) << c.xi << " " << c.eta;
        EXPECT_NEAR(s.scale, std::sqrt(std::fabs(a * d - b * c2)), 1e-9) << c.xi << " " << c.eta;
        EXPECT_EQ(s.parity, c.parity);
        EXPECT_EQ(s.ra, centre.ra);
        EXPECT_EQ(s.dec, centre.dec);
    }
}

TEST(DerivePointing, SingularModel) {
    Solution s;
    s.norm = 500.0;
    s.cx[2] = 100.0;
    s.cx[1] = 100.0;  // both columns equal: det exactly 0
    s.cy[2] = 50.0;
    s.cy[1] = 50.0;
    derive_pointing(s);
    EXPECT_EQ(s.scale, 0.0);
    EXPECT_EQ(s.parity, -1);
}

TEST(PixelToSky, CentreAndOffsets) {
    Solution s = linear_solution(2.0, 0.0, 1);
    // Pixel (W/2, H/2) is the tangent point; 100 px along x is 200" along xi.
    const SkyCoord c = pixel_to_sky(s, 2000, 1500, 1000.0, 750.0);
    EXPECT_NEAR(c.ra, 150.0, 1e-12);
    EXPECT_NEAR(c.dec, 30.0, 1e-12);
    const SkyCoord e = pixel_to_sky(s, 2000, 1500, 1100.0, 750.0);
    const TangentPoint t = tan_project(e.ra, e.dec, 150.0, 30.0);
    EXPECT_NEAR(t.xi, 200.0, 1e-7);
    EXPECT_NEAR(t.eta, 0.0, 1e-7);
    // Odd sizes have half-pixel centres.
    s.norm = 1000.5;
    const SkyCoord odd = pixel_to_sky(s, 2001, 1501, 1000.5, 750.5);
    EXPECT_NEAR(odd.ra, 150.0, 1e-12);
    EXPECT_NEAR(odd.dec, 30.0, 1e-12);
}

}  // namespace
}  // namespace vesquin
