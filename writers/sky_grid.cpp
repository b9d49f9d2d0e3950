/*
 * Builds right ascension and declination lines to draw over a solved image. sky_grid_lines samples
 * a pixel grid through pixel_to_sky to find the sky range and picks a round spacing for each axis.
 * trace then walks each parallel or meridian in equal steps, projects the points to the tangent
 * plane, and turns them into pixels with model_pixels. model_pixels inverts the linear part of the
 * plate model for a first guess, which predict_pixels then refines.
 */
#include "writers/sky_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "solve/geometry.h"

namespace vesquin {

namespace {

constexpr int kSamples = 9;          // per side of the pixel grid that finds the sky range
constexpr int kPointsPerLine = 240;  // enough for a smooth curve at 2000 px

// Angle a - b reduced to (-180, 180].
double wrapped(double a, double b) {
    // For a = 10 and b = 350, fmod gives -340, which the second test lifts to 20.
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// The smallest round step (degrees) giving at most `lines` lines over `span` degrees.
double round_step(double span, int lines) {
    // For span 3 and 6 lines, each step gives too many lines up to 0.5, which gives exactly 6.
    // Spans over 270 fall through to 90.
    static const double steps[] = {1 / 60.0, 2 / 60.0, 5 / 60.0, 10 / 60.0, 15 / 60.0, 0.5, 1, 2, 5, 10, 15, 30, 45};
    for (double s : steps)
        if (span / s <= lines) return s;
    return 90.0;
}

std::string ra_label(double ra, double step) {
    const double hours = std::fmod(ra + 360.0, 360.0) / 15.0;
    // RA 83.5 gives 5.5667 h, or 20040 s, shown as 5h34m. The modulo turns a value that rounds up
    // to 24h back into 0h. Steps of a quarter degree (one RA minute) or more drop the seconds.
    const long seconds = std::lround(hours * 3600.0) % (24 * 3600);
    char text[32];
    if (step >= 0.25) std::snprintf(text, sizeof text, "%ldh%02ldm", seconds / 3600, seconds / 60 % 60);
    else std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string dec_label(double dec) {
    // Rounding to whole arc minutes before splitting turns -4.25 into 255 minutes, so 4 degrees
    // and 15 minutes, and keeps 60' from ever printing.
    const long minutes = std::lround(std::fabs(dec) * 60.0);
    char text[32];
    std::snprintf(text, sizeof text, "%c%ld\xC2\xB0%02ld'", dec < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

bool inside(const PixelPoint& p, int width, int height) {
    // Pixel centres are 0-based, so the image edges lie half a pixel outside them.
    return p.x >= -0.5 && p.x <= width - 0.5 && p.y >= -0.5 && p.y <= height - 0.5;
}

// A line through the sky points, as pixels.
GridLine trace(const Solution& s, int width, int height, bool constant_ra, double value, double from, double to) {
    GridLine line;
    line.constant_ra = constant_ra;
    line.value_deg = value;
    std::vector<TangentPoint> z;
    for (int i = 0; i <= kPointsPerLine; ++i) {
        const double t = from + (to - from) * i / kPointsPerLine;
        const double ra = constant_ra ? value : t;
        const double dec = constant_ra ? t : value;
        // Points 90 degrees or more from the tangent point have no projection.
        const double cosd = std::sin(dec * M_PI / 180) * std::sin(s.dec0 * M_PI / 180) +
                            std::cos(dec * M_PI / 180) * std::cos(s.dec0 * M_PI / 180) * std::cos((ra - s.ra0) * M_PI / 180);
        // A cosine of 0.05 is about 87 degrees, which keeps points away from where the tangent
        // projection grows without bound.
        if (cosd > 0.05) z.push_back(tan_project(ra, dec, s.ra0, s.dec0));
    }
    for (const PixelPoint& p : model_pixels(s, z, width, height))
        if (std::isfinite(p.x) && std::isfinite(p.y)) line.points.push_back(p);
    return line;
}

}  // namespace

std::vector<PixelPoint> model_pixels(const Solution& s, const std::vector<TangentPoint>& points, int width,
                                     int height) {
    // det is the determinant of the linear terms. The first guess solves that 2 x 2 system for
    // offsets from the image centre, scaled by norm.
    const double det = s.cy[1] * s.cx[2] - s.cy[2] * s.cx[1];
    std::vector<PixelPoint> p(points.size());
    for (std::size_t l = 0; l < p.size(); ++l) {
        const double dxi = points[l].xi - s.cx[0];
        const double deta = points[l].eta - s.cy[0];
        p[l].x = s.norm * (dxi * s.cy[1] - deta * s.cx[1]) / det + width / 2.0;
        p[l].y = s.norm * (deta * s.cx[2] - dxi * s.cy[2]) / det + height / 2.0;
    }
    predict_pixels(s.cx, s.cy, 3, points, p, width, height, s.norm, 5);
    return p;
}

std::vector<GridLine> sky_grid_lines(const Solution& s, int width, int height) {
    std::vector<GridLine> lines;
    if (!s.ok || width < 1 || height < 1) return lines;
    // The sky range from a grid of pixels; RA relative to the centre so that 0h does not split it.
    double dec_min = 90, dec_max = -90, ra_lo = 0, ra_hi = 0;
    for (int i = 0; i < kSamples; ++i) {
        for (int j = 0; j < kSamples; ++j) {
            const SkyCoord c = pixel_to_sky(s, width, height, (width - 1.0) * i / (kSamples - 1),
                                            (height - 1.0) * j / (kSamples - 1));
            dec_min = std::min(dec_min, c.dec);
            dec_max = std::max(dec_max, c.dec);
            const double d = wrapped(c.ra, s.ra);
            ra_lo = std::min(ra_lo, d);
            ra_hi = std::max(ra_hi, d);
        }
    }
    // A pole inside the image: every meridian crosses it.
    for (double pole : {90.0, -90.0}) {
        const std::vector<PixelPoint> at = model_pixels(s, {tan_project(0.0, pole, s.ra0, s.dec0)}, width, height);
        if (std::fabs(s.dec - pole) < 90.0 && inside(at[0], width, height)) {
            ra_lo = -180.0;
            ra_hi = 180.0;
            (pole > 0 ? dec_max : dec_min) = pole;
        }
    }
    const double dec_step = round_step(dec_max - dec_min, 6);
    const double ra_step = round_step(ra_hi - ra_lo, 6);
    for (double dec = std::ceil(dec_min / dec_step) * dec_step; dec <= dec_max; dec += dec_step) {
        // A parallel at a pole would be a single point.
        if (std::fabs(dec) >= 90.0) continue;
        // Parallels run one RA step past each side so that they reach the image edges.
        GridLine line = trace(s, width, height, false, dec, s.ra + ra_lo - ra_step, s.ra + ra_hi + ra_step);
        line.label = dec_label(dec);
        lines.push_back(std::move(line));
    }
    const double ra_first = std::ceil((s.ra + ra_lo) / ra_step) * ra_step;
    // With a full -180 to 180 range, the second test stops after one turn so that the first
    // meridian is not drawn twice.
    for (double ra = ra_first; ra <= s.ra + ra_hi && ra < ra_first + 360.0 - 1e-9; ra += ra_step) {
        GridLine line = trace(s, width, height, true, ra, std::max(-89.9, dec_min - dec_step),
                              std::min(89.9, dec_max + dec_step));
        line.label = ra_label(ra, ra_step);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vesquin
