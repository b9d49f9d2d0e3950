/*
 * Draws a PNG of a FITS image with its star detections and, when a solution is given, the overlays
 * of the fit. write_picture bins the image by the factor that brings its longest side to at most
 * kMaxSide, paints it in grey, then draws with cairo in a fixed order: grid, stars, named objects,
 * title band, compass, legend, so later layers lie over earlier ones. Drawing routines take
 * full-resolution pixel positions and convert them through to_picture with the factor held in
 * Canvas. The two public functions differ only in passing a solution or null, and the finished
 * surface is encoded to PNG and written atomically.
 */
#include "writers/annotated_png.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "detect/binning.h"
#include "fits/wcs_file.h"
#include "solve/geometry.h"
#include "writers/compass.h"
#include "writers/picture_stretch.h"
#include "writers/png_encoder.h"
#include "writers/sky_grid.h"

namespace vesquin {

namespace {

constexpr int kMaxSide = 2000;
constexpr double kFontSize = 14.0;
constexpr double kTitleFontSize = 15.0;
constexpr double kMinTitleFontSize = 11.0;  // below this a long title takes two lines
constexpr double kHaloWidth = 3.0;    // px of dark outline around texts and arrows
constexpr double kArrowLength = 40.0;
constexpr double kMaxObjectDistance = 60.0;  // degrees from the tangent point: beyond, TAN is no use

// Deleters for unique_ptr, so the surface and context are released on every return path of
// write_picture.
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// What one picture shows and where: the binned image and its factor.
struct Canvas {
    // Borrowed from write_picture, whose context outlives every drawing call.
    cairo_t* cr = nullptr;
    int factor = 1;
    double width = 0.0;   // picture pixels
    double height = 0.0;
};

void set_colour(cairo_t* cr, const unsigned char* rgb) {
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

// Full-resolution pixel (0-based, integers at centres) to picture coordinates.
double to_picture(double v, int factor) { return (v + 0.5) / factor; }

int picture_factor(const FitsImage& image, bool mosaic) {
    const int longest = std::max(image.width, image.height);
    // Ceiling of longest / kMaxSide, at least 1; e.g. 4500 px gives (4500 + 1999) / 2000 = 3,
    // raised to 4 for a mosaic so each binned pixel covers whole colour cells.
    int factor = std::max(1, (longest + kMaxSide - 1) / kMaxSide);
    if (mosaic && factor % 2 == 1) ++factor;  // whole 2 x 2 colour cells
    return factor;
}

void paint_image(cairo_surface_t* surface, const Image& binned) {
    // Levels come from the binned pixels, so the grey mapping fits what is shown.
    const StretchLevels levels = stretch_levels(binned.pixels);
    // Flushing before writing the pixel memory directly and marking it dirty afterwards keeps
    // cairo's view of the surface in step.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < binned.height; ++r) {
        // Rows are stride bytes apart, which can exceed 4 x width; in RGB24 each pixel is a 32-bit
        // word with red in bits 16 to 23, so g in all three colour bytes gives grey.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(r) * stride);
        const float* in = binned.pixels.data() + static_cast<std::size_t>(r) * binned.width;
        for (int c = 0; c < binned.width; ++c) {
            const std::uint32_t g = levels.grey(in[c]);
            row[c] = (g << 16) | (g << 8) | g;
        }
    }
    cairo_surface_mark_dirty(surface);
}

// Text at (x, y) (baseline left) in a colour, with a dark halo.
void halo_text(cairo_t* cr, double x, double y, const std::string& text, const unsigned char* rgb) {
    // The text becomes a path so it can be stroked wide in the halo colour first and filled on
    // top, leaving a dark outline.
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text.c_str());
    set_colour(cr, AnnotationColours::halo);
    cairo_set_line_width(cr, kHaloWidth);
    cairo_stroke_preserve(cr);
    set_colour(cr, rgb);
    cairo_fill(cr);
    // Line width goes back to 1 for the drawing that follows.
    cairo_set_line_width(cr, 1.0);
}

double text_width(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Horizontal advance at the current font size, used to place and fit labels.
    return e.x_advance;
}

void draw_grid(const Canvas& c, const Solution& solution, int width, int height) {
    cairo_t* cr = c.cr;
    cairo_set_line_width(cr, 1.0);
    // Each grid line becomes one path through its points, stroked once and then labelled.
    for (const GridLine& line : sky_grid_lines(solution, width, height)) {
        set_colour(cr, AnnotationColours::grid);
        bool started = false;
        double label_u = NAN, label_v = NAN;
        for (const PixelPoint& p : line.points) {
            const double u = to_picture(p.x, c.factor), v = to_picture(p.y, c.factor);
            // The first point starts the path and every later one extends it.
            started ? cairo_line_to(cr, u, v) : cairo_move_to(cr, u, v);
            started = true;
            // The label where the line first runs inside the picture, kept off the edges
            // (and below the title band, one or two lines).
            if (std::isnan(label_u) && u >= 4 && v >= 60 && u <= c.width - 60 && v <= c.height - 4) {
                label_u = u;
                label_v = v;
            }
        }
        cairo_stroke(cr);
        // The label goes 3 px right of and above the first point inside the margins; a line that
        // never enters them gets no label.
        if (!std::isnan(label_u)) halo_text(cr, label_u + 3, label_v - 3, line.label, AnnotationColours::grid);
    }
}

void draw_stars(const Canvas& c, const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<MatchedStar>& matched) {
    cairo_t* cr = c.cr;
    cairo_set_line_width(cr, 1.0);
    set_colour(cr, AnnotationColours::detected);
    // Pairs are drawn only up to the shorter of x and y.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        // A new sub-path keeps each circle from being joined to the previous one by a line.
        cairo_new_sub_path(cr);
        // Detections get 6 px circles and catalogue predictions 8 px squares, each kind stroked
        // once in its own colour.
        cairo_arc(cr, to_picture(x[i], c.factor), to_picture(y[i], c.factor), 6.0, 0.0, 2 * M_PI);
    }
    cairo_stroke(cr);
    set_colour(cr, AnnotationColours::catalogue);
    for (const MatchedStar& m : matched)
        cairo_rectangle(cr, to_picture(m.predicted_x, c.factor) - 4.0, to_picture(m.predicted_y, c.factor) - 4.0, 8.0,
                        8.0);
    cairo_stroke(cr);
}

// The named stars and Messier objects that the solution puts inside the image.
void draw_objects(const Canvas& c, const Solution& solution, int width, int height,
                  const std::vector<NamedObject>& objects) {
    // points and near grow together, so entry i of points is the projection of near[i] and the
    // pixels below are matched to objects by index.
    std::vector<TangentPoint> points;
    std::vector<const NamedObject*> near;
    for (const NamedObject& o : objects) {
        // Objects more than kMaxObjectDistance degrees from the tangent point are dropped before
        // projecting.
        if (!within_radius(o.ra_deg, o.dec_deg, solution.ra0, solution.dec0, kMaxObjectDistance)) continue;
        points.push_back(tan_project(o.ra_deg, o.dec_deg, solution.ra0, solution.dec0));
        near.push_back(&o);
    }
    if (points.empty()) return;
    const std::vector<PixelPoint> pixels = model_pixels(solution, points, width, height);
    cairo_t* cr = c.cr;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const PixelPoint& p = pixels[i];
        // Only objects landing inside the image's pixel range are drawn; a NaN position fails
        // every comparison and is skipped as well.
        if (!(p.x >= 0 && p.y >= 0 && p.x <= width - 1 && p.y <= height - 1)) continue;
        const double u = to_picture(p.x, c.factor), v = to_picture(p.y, c.factor);
        set_colour(cr, AnnotationColours::names);
        cairo_set_line_width(cr, 1.0);
        // Stars get a cross of four 7 px arms leaving a 5 px gap at the centre; other objects get
        // a 14 px circle.
        if (near[i]->star) {
            cairo_move_to(cr, u - 12, v), cairo_line_to(cr, u - 5, v);
            cairo_move_to(cr, u + 5, v), cairo_line_to(cr, u + 12, v);
            cairo_move_to(cr, u, v - 12), cairo_line_to(cr, u, v - 5);
            cairo_move_to(cr, u, v + 5), cairo_line_to(cr, u, v + 12);
        } else {
            cairo_new_sub_path(cr);
            cairo_arc(cr, u, v, 14.0, 0.0, 2 * M_PI);
        }
        cairo_stroke(cr);
        // Left of the mark when the name would run off the right edge.
        const double w = text_width(cr, near[i]->name);
        // E.g. at u = 900 on a 1000 px picture with a 120 px name, 900 + 16 + 120 exceeds 1000, so
        // the text starts at 900 - 16 - 120 = 764.
        const double tx = u + 16 + w < c.width ? u + 16 : u - 16 - w;
        halo_text(cr, tx, v - 8, near[i]->name, AnnotationColours::names);
    }
}

void draw_arrow(cairo_t* cr, double x0, double y0, double ux, double uy, const char* label,
                const unsigned char* rgb) {
    // The arrow's length is kArrowLength times the length of (ux, uy), so a unit vector gives
    // exactly 40 px.
    const double x1 = x0 + ux * kArrowLength, y1 = y0 + uy * kArrowLength;
    const double hx = -ux * 9.0, hy = -uy * 9.0;  // back from the tip
    const double px = -uy * 5.0, py = ux * 5.0;   // across
    // The same path is built twice: stroked 4 px wide in the halo colour, then stroked 2 px and
    // filled in the arrow colour, leaving a dark edge.
    auto shape = [&] {
        cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x1 + hx + px, y1 + hy + py);
        cairo_line_to(cr, x1 + hx - px, y1 + hy - py);
        cairo_close_path(cr);
    };
    shape();
    set_colour(cr, AnnotationColours::halo);
    cairo_set_line_width(cr, 4.0);
    cairo_stroke(cr);
    shape();
    set_colour(cr, rgb);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1.0);
    // The label sits 10 px past the tip along the arrow, shifted 4 px left and 5 px down.
    halo_text(cr, x1 + ux * 10.0 - 4.0, y1 + uy * 10.0 + 5.0, label, rgb);
}

// North and east from the centre of a box at the top right, below the title band.
void draw_compass(const Canvas& c, const Solution& solution, int width, int height, double band) {
    const Compass compass = compass_at_centre(solution, width, height);
    // No arrows when compass_at_centre reports failure.
    if (!compass.ok) return;
    // Both arrows start at one point, kArrowLength plus 24 px in from the right edge and the same
    // distance below the title band.
    const double x0 = c.width - kArrowLength - 24.0, y0 = band + kArrowLength + 24.0;
    draw_arrow(c.cr, x0, y0, compass.north_x, compass.north_y, "N", AnnotationColours::north);
    draw_arrow(c.cr, x0, y0, compass.east_x, compass.east_y, "E", AnnotationColours::east);
}

// The title over a dark band across the top, its font shrunk to fit; on a narrow picture, in
// two lines split at the gap nearest its middle. Returns the band's height.
double draw_title(const Canvas& c, const std::string& title) {
    cairo_t* cr = c.cr;
    // 6 px margin each side.
    const double room = c.width - 12.0;
    std::vector<std::string> lines = {title};
    cairo_set_font_size(cr, kTitleFontSize);
    // Splitting is tried only if the title would not fit even at the smallest size; a 700 px title
    // at size 15 shrinks to about 513 px at 11, so under 513 px of room brings two lines.
    if (text_width(cr, title) * kMinTitleFontSize / kTitleFontSize > room) {
        std::size_t best = std::string::npos;
        // Gaps are runs of three spaces, as solved_title writes them; the one nearest the middle
        // wins, and a title without one stays on one line.
        for (std::size_t at = title.find("   "); at != std::string::npos; at = title.find("   ", at + 3))
            if (best == std::string::npos || std::abs(static_cast<long>(at) - static_cast<long>(title.size() / 2)) <
                                                 std::abs(static_cast<long>(best) - static_cast<long>(title.size() / 2)))
                best = at;
        // The second line starts after the three spaces of the gap.
        if (best != std::string::npos) lines = {title.substr(0, best), title.substr(best + 3)};
    }
    double widest = 0.0;
    for (const std::string& line : lines) widest = std::max(widest, text_width(cr, line));
    // The font shrinks in proportion until the widest line fits, but not below 7.
    const double size = widest > room && widest > 0.0 ? std::max(7.0, kTitleFontSize * room / widest) : kTitleFontSize;
    cairo_set_font_size(cr, size);
    // Each line takes the font size plus 4, plus 8 of padding; the compass is placed below this
    // height.
    const double band = (size + 4.0) * static_cast<double>(lines.size()) + 8.0;
    cairo_rectangle(cr, 0, 0, c.width, band);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.75);
    cairo_fill(cr);
    for (std::size_t i = 0; i < lines.size(); ++i)
        halo_text(cr, 6.0, (size + 4.0) * static_cast<double>(i + 1), lines[i], AnnotationColours::text);
    // Restores the normal font size for the layers drawn after the title.
    cairo_set_font_size(cr, kFontSize);
    return band;
}

// The legend at the bottom left: one line per layer drawn, and how to get names when the
// picture has none.
void draw_legend(const Canvas& c, bool solved, bool have_names) {
    cairo_t* cr = c.cr;
    // Detections are always listed; catalogue stars, grid and names only for a solved frame.
    std::vector<std::pair<std::string, const unsigned char*>> lines = {{"detected star", AnnotationColours::detected}};
    if (solved) {
        lines.push_back({"catalogue star of the fit", AnnotationColours::catalogue});
        lines.push_back({"RA/Dec grid", AnnotationColours::grid});
        lines.push_back({have_names ? "named star, Messier object"
                                    : "no names: install astronomical-almanac",
                         AnnotationColours::names});
    }
    const double line_height = kFontSize + 4.0;
    double widest = 0.0;
    for (const auto& [text, rgb] : lines) widest = std::max(widest, text_width(cr, text));
    // The box leaves 36 px beside the widest text for the swatch and padding.
    const double h = line_height * static_cast<double>(lines.size()) + 8.0, w = widest + 36.0;
    const double x0 = 4.0, y0 = c.height - h - 4.0;
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.6);
    cairo_fill(cr);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double y = y0 + 4.0 + line_height * (static_cast<double>(i) + 0.5);
        const unsigned char* rgb = lines[i].second;
        set_colour(cr, rgb);
        // The swatch follows the line's position: circle first, square second, short line for the
        // rest, so the order of entries above must stay as is.
        if (i == 0) {
            cairo_new_sub_path(cr);
            cairo_arc(cr, x0 + 14.0, y, 6.0, 0.0, 2 * M_PI);
        } else if (i == 1) {
            cairo_rectangle(cr, x0 + 10.0, y - 4.0, 8.0, 8.0);
        } else {
            cairo_move_to(cr, x0 + 6.0, y);
            cairo_line_to(cr, x0 + 22.0, y);
        }
        cairo_stroke(cr);
        // The baseline sits 0.35 of the font size below the swatch's middle, putting the text
        // roughly level with the swatch.
        halo_text(cr, x0 + 30.0, y + kFontSize * 0.35, lines[i].first, rgb);
    }
}

std::string solved_title(const Solution& s, int width, int height, std::size_t matched) {
    // RA in tenths of seconds of time wrapped into 0 to 24 h; RA 150 gives 150 / 15 x 36000 =
    // 360000, printed as 10h00m00.0s, and the modulo turns a value that rounds up to 24 h into 0.
    const long long ra_cs = std::llround(std::fmod(s.ra + 360.0, 360.0) / 15.0 * 3600.0 * 10.0) % (24LL * 36000);
    // Dec in whole arcseconds with the sign printed separately, so -0.5 degrees shows as
    // -0°30'00".
    const long long dec_s = std::llround(std::fabs(s.dec) * 3600.0);
    double w = width * s.scale / 3600.0, h = height * s.scale / 3600.0;
    const char* unit = "\xc2\xb0";  // degree sign
    // A field under one degree on its short side is shown in arcminutes.
    if (std::min(w, h) < 1.0) w *= 60.0, h *= 60.0, unit = "'";
    char text[256];
    std::snprintf(text, sizeof text,
                  "RA %lldh%02lldm%04.1fs  Dec %c%lld\xc2\xb0%02lld'%02lld\"   %.3f\"/px   field %.2f%s x %.2f%s   "
                  "rotation %.1f\xc2\xb0   %zu stars matched, rms %.2f\"",
                  ra_cs / 36000, ra_cs / 600 % 60, static_cast<double>(ra_cs % 600) / 10.0, s.dec < 0 ? '-' : '+',
                  dec_s / 3600, dec_s / 60 % 60, dec_s % 60, s.scale, w, unit, h, unit, s.rot, matched, s.rms);
    return text;
}

// The picture of either kind; `solution` null for the detections of an unsolved frame.
bool write_picture(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                   const std::vector<double>& y, const std::vector<MatchedStar>& matched, const Solution* solution,
                   const PictureOptions& options) {
    // The factor travels in Canvas to every layer.
    const int factor = picture_factor(image, options.bayer_mosaic);
    const Image binned = bin_image(image, factor);
    // An empty binned image gives no picture.
    if (binned.width < 1 || binned.height < 1) return false;
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, binned.width, binned.height));
    // Creation failure shows in the surface's status, so the status is checked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    paint_image(surface.get(), binned);
    {
        // The context lives in this block so it is destroyed before the surface is flushed and
        // encoded.
        const std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
        // Crisp lines and text keep the drawing's colours exact.
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
        cairo_font_options_t* fonts = cairo_font_options_create();
        cairo_font_options_set_antialias(fonts, CAIRO_ANTIALIAS_NONE);
        cairo_set_font_options(cr.get(), fonts);
        cairo_font_options_destroy(fonts);
        cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr.get(), kFontSize);
        const Canvas c{cr.get(), factor, static_cast<double>(binned.width), static_cast<double>(binned.height)};
        std::vector<NamedObject> objects;
        // Names are read and the grid drawn only for a solved frame; the grid goes first so stars
        // and labels lie over it.
        if (solution != nullptr) {
            objects = read_named_objects(options.objects_folder);
            draw_grid(c, *solution, image.width, image.height);
        }
        draw_stars(c, x, y, matched);
        if (solution != nullptr) draw_objects(c, *solution, image.width, image.height, objects);
        char count[96];
        // The unsolved title counts the pairs actually drawn, the shorter of x and y.
        std::snprintf(count, sizeof count, "No solution: %zu stars detected", std::min(x.size(), y.size()));
        const double band =
            draw_title(c, solution != nullptr ? solved_title(*solution, image.width, image.height, matched.size())
                                              : std::string(count));
        // Drawn after the title because it needs the band's height.
        if (solution != nullptr) draw_compass(c, *solution, image.width, image.height, band);
        // The legend lists names when any objects were read, even if none fell inside the image.
        draw_legend(c, solution != nullptr, !objects.empty());
        // A cairo error during drawing stops here before any PNG is written.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    }
    // Flush so all drawing reaches the pixel memory the encoder reads.
    cairo_surface_flush(surface.get());
    const std::string png = encode_png_rgb(cairo_image_surface_get_data(surface.get()), binned.width, binned.height,
                                           cairo_image_surface_get_stride(surface.get()));
    // An empty encoding counts as failure; otherwise the bytes are written atomically.
    return !png.empty() && write_file_atomically(path, png);
}

}  // namespace

bool write_annotated_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                         const Solution& solution, const PictureOptions& options) {
    return write_picture(path, image, x, y, matched, &solution, options);
}

bool write_detections_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                          const std::vector<double>& y, const PictureOptions& options) {
    // No matches and a null solution, so only detections, the title and the legend are drawn.
    return write_picture(path, image, x, y, {}, nullptr, options);
}

}  // namespace vesquin
