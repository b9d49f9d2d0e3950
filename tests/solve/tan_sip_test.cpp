// TAN-SIP export and the centre system, checked by evaluating the SIP model independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "solve/geometry.h"
#include "solve/tan_sip.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A plate model about (ra0, dec0) at ~1.2"/px, rotated 20 degrees, flipped when parity < 0,
// with cubic distortion of about `cubic_px` pixels at the corners and the tangent point
// offset from the image centre by (off_x, off_y) pixels.
Solution model(int width, int height, double cubic_px, int parity = 1, double off_x = 37.0, double off_y = -21.0) {
    Solution s;
    s.ok = true;
    s.ra0 = 359.8;
    s.dec0 = 61.5;
    s.norm = (width > height ? width : height) * 0.5;
    const double k = 1.2 * s.norm, r = 20.0 * 3.14159265358979323846 / 180.0;
    s.cx[2] = k * std::cos(r);
    s.cy[2] = k * std::sin(r);
    s.cx[1] = -parity * k * std::sin(r);
    s.cy[1] = parity * k * std::cos(r);
    s.cx[0] = -(s.cx[2] * off_x + s.cx[1] * off_y) / s.norm;
    s.cy[0] = -(s.cy[2] * off_x + s.cy[1] * off_y) / s.norm;
    const double c = cubic_px * 1.2;
    const double cubic_x[10] = {0, 0, 0, 0.3 * c, -0.2 * c, 0.1 * c, 0.2 * c, 0.5 * c, -0.3 * c, 0.4 * c};
    const double cubic_y[10] = {0, 0, 0, -0.1 * c, 0.25 * c, 0.2 * c, -0.4 * c, 0.1 * c, 0.6 * c, -0.2 * c};
    for (int t = 3; t < 10; ++t) {
        s.cx[t] = cubic_x[t];
        s.cy[t] = cubic_y[t];
    }
    return s;
}

TangentPoint plate(const Solution& s, int width, int height, double x, double y) {
    double t[10];
    poly_terms((x - width / 2.0) / s.norm, (y - height / 2.0) / s.norm, 3, t);
    TangentPoint z;
    for (int i = 0; i < 10; ++i) {
        z.xi += s.cx[i] * t[i];
        z.eta += s.cy[i] * t[i];
    }
    return z;
}

// Sum of c[index(p, q)] u^p v^q over degrees 0..order, index = d(d+1)/2 + p.
double sip_poly(const double* c, int order, double u, double v) {
    double s = 0.0;
    for (int d = 0; d <= order; ++d) {
        for (int p = 0; p <= d; ++p) s += c[d * (d + 1) / 2 + p] * std::pow(u, p) * std::pow(v, d - p);
    }
    return s;
}

struct RoundTrip {
    double forward_arcsec = 0.0;  // SIP model vs plate model on the tangent plane
    double inverse_px = 0.0;      // pixel -> plane -> pixel through AP, BP
};

RoundTrip round_trip(const Solution& s, const TanSipWcs& w, int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, width - 1.0), uy(0.0, height - 1.0);
    RoundTrip out;
    const double det = w.cd1_1 * w.cd2_2 - w.cd1_2 * w.cd2_1;
    for (int k = 0; k < 2000; ++k) {
        const double x = ux(rng), y = uy(rng);
        const TangentPoint z = plate(s, width, height, x, y);
        const double dx = x - (w.crpix1 - 1.0), dy = y - (w.crpix2 - 1.0);
        const double u = dx + sip_poly(w.a, 3, dx, dy), v = dy + sip_poly(w.b, 3, dx, dy);
        const double xi = 3600.0 * (w.cd1_1 * u + w.cd1_2 * v), eta = 3600.0 * (w.cd2_1 * u + w.cd2_2 * v);
        out.forward_arcsec = std::max(out.forward_arcsec, std::hypot(xi - z.xi, eta - z.eta));
        // Back: plane -> (U, V) by the inverse CD, then AP and BP.
        const double xd = z.xi / 3600.0, ed = z.eta / 3600.0;
        const double bu = (w.cd2_2 * xd - w.cd1_2 * ed) / det, bv = (w.cd1_1 * ed - w.cd2_1 * xd) / det;
        const double px = bu + sip_poly(w.ap.data(), w.ap_order, bu, bv) + w.crpix1 - 1.0;
        const double py = bv + sip_poly(w.bp.data(), w.ap_order, bu, bv) + w.crpix2 - 1.0;
        out.inverse_px = std::max(out.inverse_px, std::hypot(px - x, py - y));
    }
    return out;
}

TEST(ExportTanSip, DistortedModelRoundTrips) {
    struct Case { int width, height; double cubic_px; int parity; };
    const Case cases[] = {{4000, 3000, 3.0, 1}, {1391, 1039, 1.0, -1}, {640, 480, 0.5, 1}};
    for (const Case& c : cases) {
        const Solution s = model(c.width, c.height, c.cubic_px, c.parity);
        const TanSipWcs w = export_tan_sip(s, c.width, c.height, 5);
        const RoundTrip r = round_trip(s, w, c.width, c.height, 3);
        std::printf("  %dx%d cubic %.1f px: max_fit_error %.3g arcsec, max_inverse_error %.3g px; "
                    "random points: forward %.3g arcsec, inverse %.3g px\n",
                    c.width, c.height, c.cubic_px, w.max_fit_error, w.max_inverse_error, r.forward_arcsec,
                    r.inverse_px);
        EXPECT_EQ(w.crval1, s.ra0);
        EXPECT_EQ(w.crval2, s.dec0);
        // The reference pixel is the tangent point: the plate model maps it to (0, 0).
        const TangentPoint at_ref = plate(s, c.width, c.height, w.crpix1 - 1.0, w.crpix2 - 1.0);
        EXPECT_LT(std::hypot(at_ref.xi, at_ref.eta), 1e-9);
        EXPECT_LT(w.max_fit_error, 1e-6);     // arcsec: a cubic is represented exactly
        EXPECT_LT(w.max_inverse_error, 0.01);  // px
        EXPECT_LT(r.forward_arcsec, 1e-6);
        EXPECT_LT(r.inverse_px, 0.01);
        EXPECT_EQ(w.a[0], 0.0);
        EXPECT_EQ(w.a[1], 0.0);
        EXPECT_EQ(w.b[2], 0.0);
        EXPECT_GT(std::abs(w.a[9]), 0.0);
    }
}

TEST(ExportTanSip, ZeroCubicGivesZeroSip) {
    const Solution s = model(2000, 1500, 0.0);
    const TanSipWcs w = export_tan_sip(s, 2000, 1500, 5);
    double worst_sip = 0.0, worst_inverse = 0.0;
    for (int t = 0; t < 10; ++t) worst_sip = std::max({worst_sip, std::abs(w.a[t]), std::abs(w.b[t])});
    for (std::size_t t = 0; t < w.ap.size(); ++t) worst_inverse = std::max({worst_inverse, std::abs(w.ap[t]), std::abs(w.bp[t])});
    EXPECT_LT(worst_sip, 1e-15) << worst_sip;
    EXPECT_LT(worst_inverse, 1e-9) << worst_inverse;
    EXPECT_LT(w.max_fit_error, 1e-8);
    EXPECT_LT(w.max_inverse_error, 1e-8);
    // The CD matrix is the linear part in degrees per pixel.
    EXPECT_NEAR(w.cd1_1, s.cx[2] / s.norm / 3600.0, 1e-15);
    EXPECT_NEAR(w.cd1_2, s.cx[1] / s.norm / 3600.0, 1e-15);
    EXPECT_NEAR(w.cd2_1, s.cy[2] / s.norm / 3600.0, 1e-15);
    EXPECT_NEAR(w.cd2_2, s.cy[1] / s.norm / 3600.0, 1e-15);
}

TEST(ExportTanSip, CentredTangentPointAndInverseOrders) {
    const Solution s = model(2000, 1501, 2.0, 1, 0.0, 0.0);
    struct Case { int order; std::size_t terms; };
    const Case cases[] = {{5, 21}, {3, 10}, {1, 3}};
    for (const Case& c : cases) {
        const TanSipWcs w = export_tan_sip(s, 2000, 1501, c.order);
        EXPECT_EQ(w.ap_order, c.order);
        EXPECT_EQ(w.ap.size(), c.terms);
        EXPECT_EQ(w.bp.size(), c.terms);
        EXPECT_NEAR(w.crpix1, 2000 / 2.0 + 1.0, 1e-9);
        EXPECT_NEAR(w.crpix2, 1501 / 2.0 + 1.0, 1e-9);
    }
    EXPECT_THROW(export_tan_sip(s, 2000, 1501, -1), std::invalid_argument);
    EXPECT_THROW(export_tan_sip(s, 2000, 1501, 10), std::invalid_argument);
}

TEST(ExportTanSip, DegenerateModelDoesNotReportZeroError) {
    Solution s = model(1000, 1000, 0.0);
    for (int t = 0; t < 10; ++t) s.cx[t] = s.cy[t] = 0.0;
    const TanSipWcs w = export_tan_sip(s, 1000, 1000, 5);
    EXPECT_FALSE(w.max_inverse_error == 0.0 && w.max_fit_error == 0.0 && std::isfinite(w.crpix1));
    for (int t = 0; t < 10; ++t) EXPECT_TRUE(std::isfinite(w.a[t]) && std::isfinite(w.b[t]));
}

TEST(FitPolyScaled, ResultDoesNotDependOnScale) {
    std::vector<double> xs, ys, t1, t2;
    for (int j = 0; j < 12; ++j) {
        for (int i = 0; i < 12; ++i) {
            const double x = i * 90.0 - 500.0, y = j * 70.0 - 400.0;
            xs.push_back(x);
            ys.push_back(y);
            t1.push_back(0.5 + 2e-4 * x - 1e-4 * y + 3e-9 * x * x * y);
            t2.push_back(-1.0 + 1e-4 * x * 0.5 + 2e-4 * y + 1e-7 * y * y);
        }
    }
    std::vector<double> a1, a2, b1, b2;
    ASSERT_TRUE(fit_poly_scaled(1000.0, xs, ys, t1, t2, 3, a1, a2));
    ASSERT_TRUE(fit_poly_scaled(1.0, xs, ys, t1, t2, 3, b1, b2));
    ASSERT_EQ(a1.size(), 10u);
    EXPECT_NEAR(a1[0], 0.5, 1e-12);
    EXPECT_NEAR(a1[2], 2e-4, 1e-15);
    EXPECT_NEAR(a1[8], 3e-9, 1e-18);  // u^2 v
    EXPECT_NEAR(a2[3], 1e-7, 1e-18);  // v^2
    for (int t = 0; t < 10; ++t) {
        EXPECT_NEAR(a1[t], b1[t], 1e-9 * std::max(1e-9, std::abs(a1[t]))) << t;
        EXPECT_NEAR(a2[t], b2[t], 1e-9 * std::max(1e-9, std::abs(a2[t]))) << t;
    }
    // Mismatched lengths and singular systems fail with zero-filled results.
    std::vector<double> short_t(3, 0.0);
    EXPECT_FALSE(fit_poly_scaled(1.0, xs, ys, short_t, t2, 3, a1, a2));
    EXPECT_EQ(a1.size(), 10u);
    const std::vector<double> same(xs.size(), 5.0);
    EXPECT_FALSE(fit_poly_scaled(1.0, same, ys, t1, t2, 3, a1, a2));
    EXPECT_EQ(a1[0], 0.0);
}

TEST(CentreWcs, HalfIntegerReferenceAndLinearCd) {
    struct Case { int width, height; double crpix1, crpix2; };
    const Case cases[] = {{4000, 3000, 2000.5, 1500.5}, {1391, 1039, 696.0, 520.0}, {2, 2, 1.5, 1.5}};
    for (const Case& c : cases) {
        // Tangent point at pixel (W/2, H/2), half a pixel from the centre pixel.
        const Solution s = model(c.width, c.height, 0.0, 1, 0.0, 0.0);
        const CentreWcs w = centre_wcs(s, c.width, c.height);
        EXPECT_EQ(w.crpix1, c.crpix1);
        EXPECT_EQ(w.crpix2, c.crpix2);
        const SkyCoord centre = pixel_to_sky(s, c.width, c.height, (c.width - 1) / 2.0, (c.height - 1) / 2.0);
        EXPECT_EQ(w.crval1, centre.ra);
        EXPECT_EQ(w.crval2, centre.dec);
        // A linear model: the CD matrix is its linear part, up to the slight turn of the
        // frame from the tangent point to the centre pixel (relative 1e-5).
        const double tol = 1e-5 * 1.2 / 3600.0;  // degrees per pixel
        EXPECT_NEAR(w.cd1_1, s.cx[2] / s.norm / 3600.0, tol);
        EXPECT_NEAR(w.cd1_2, s.cx[1] / s.norm / 3600.0, tol);
        EXPECT_NEAR(w.cd2_1, s.cy[2] / s.norm / 3600.0, tol);
        EXPECT_NEAR(w.cd2_2, s.cy[1] / s.norm / 3600.0, tol);
    }
}

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Header of the TAN-SIP system, written here (not by the program's card writer) so that
// the check below tests the export's conventions on their own.
std::string tan_sip_header(const TanSipWcs& w) {
    using render::card;
    std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "0"),
                                      card("WCSAXES", "2"), card("CTYPE1", "'RA---TAN-SIP'"),
                                      card("CTYPE2", "'DEC--TAN-SIP'"), card("CRVAL1", number(w.crval1)),
                                      card("CRVAL2", number(w.crval2)), card("CRPIX1", number(w.crpix1)),
                                      card("CRPIX2", number(w.crpix2)), card("CD1_1", number(w.cd1_1)),
                                      card("CD1_2", number(w.cd1_2)), card("CD2_1", number(w.cd2_1)),
                                      card("CD2_2", number(w.cd2_2)), card("A_ORDER", "3"), card("B_ORDER", "3")};
    for (int d = 2; d <= 3; ++d) {
        for (int p = 0; p <= d; ++p) {
            const int t = d * (d + 1) / 2 + p;
            const std::string pq = std::to_string(p) + "_" + std::to_string(d - p);
            cards.push_back(card("A_" + pq, number(w.a[t])));
            cards.push_back(card("B_" + pq, number(w.b[t])));
        }
    }
    return render::fits_header_from_cards(cards);
}

// Independent check: wcslib (wcsware, from Debian's wcslib-tools) evaluates our TAN-SIP
// header at chosen pixels; the sky positions must agree with the plate model.
TEST(ExportTanSip, WcslibAgreesWithThePlateModel) {
    if (std::system("command -v wcsware >/dev/null 2>&1") != 0) GTEST_SKIP() << "wcsware (wcslib-tools) not installed";
    const int width = 3000, height = 2000;
    const Solution s = model(width, height, 4.0, -1);
    const TanSipWcs w = export_tan_sip(s, width, height, 5);
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("sip.fits"), tan_sip_header(w)));
    std::vector<std::pair<double, double>> pixels;
    {
        std::ofstream in(dir.file("pixels.txt"));
        for (double x : {0.0, 777.0, 1500.0, 2999.0}) {
            for (double y : {0.0, 1234.5, 1999.0}) {
                pixels.push_back({x, y});
                in << number(x + 1.0) << " " << number(y + 1.0) << "\n";  // wcslib pixels are 1-based
            }
        }
    }
    const std::string command = "wcsware -x " + dir.file("sip.fits") + " < " + dir.file("pixels.txt") + " > " +
                                dir.file("world.txt") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream out(dir.file("world.txt"));
    std::string line;
    std::size_t k = 0;
    double worst = 0.0;
    while (std::getline(out, line)) {
        const std::size_t at = line.find("World:");
        if (at == std::string::npos) continue;
        double ra = 0.0, dec = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str() + at + 6, "%lf , %lf", &ra, &dec), 2) << line;
        ASSERT_LT(k, pixels.size());
        const SkyCoord want = pixel_to_sky(s, width, height, pixels[k].first, pixels[k].second);
        const TangentPoint d = tan_project(ra, dec, want.ra, want.dec);
        worst = std::max(worst, std::hypot(d.xi, d.eta));
        ++k;
    }
    EXPECT_EQ(k, pixels.size());
    std::printf("  wcslib vs plate model: worst %.3g arcsec over %zu pixels\n", worst, k);
    // wcsware prints six decimals of a degree (0.0036"), so agreement is judged at 0.01".
    EXPECT_LT(worst, 0.01) << "worst disagreement " << worst << " arcsec";
}

}  // namespace
}  // namespace vesquin
