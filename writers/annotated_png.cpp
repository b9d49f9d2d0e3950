#include "writers/annotated_png.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "detect/binning.h"
#include "fits/wcs_file.h"
#include "writers/png_encoder.h"
#include "writers/sky_grid.h"

namespace vesquin {

namespace {

constexpr int kMaxSide = 2000;
constexpr std::size_t kStretchSamples = 1 << 20;  // pixels looked at for the stretch levels

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Black and white levels: the median (sky) and the 99.8th percentile of a regular sample.
void stretch_levels(const std::vector<float>& pixels, float& black, float& white) {
    std::vector<float> sample;
    const std::size_t stride = std::max<std::size_t>(1, pixels.size() / kStretchSamples);
    for (std::size_t i = 0; i < pixels.size(); i += stride)
        if (std::isfinite(pixels[i])) sample.push_back(pixels[i]);
    black = white = 0.0f;
    if (sample.empty()) return;
    auto at = [&sample](double q) {
        const auto k = static_cast<std::size_t>(q * static_cast<double>(sample.size() - 1));
        std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end());
        return sample[k];
    };
    black = at(0.5);
    white = at(0.998);
}

void paint_image(cairo_surface_t* surface, const std::vector<float>& pixels, int width, int height) {
    float black = 0.0f, white = 0.0f;
    stretch_levels(pixels, black, white);
    const float range = white > black ? white - black : 1.0f;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < height; ++r) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(r) * stride);
        const float* in = pixels.data() + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            float t = (in[c] - black) / range;
            t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
            const auto g = static_cast<std::uint32_t>(std::lround(std::sqrt(t) * 255.0f));
            row[c] = (g << 16) | (g << 8) | g;
        }
    }
    cairo_surface_mark_dirty(surface);
}

void set_colour(cairo_t* cr, const unsigned char (&rgb)[3]) {
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
}

// Full-resolution pixel (0-based, integers at centres) to picture coordinates.
double to_picture(double v, int factor) { return (v + 0.5) / factor; }

void draw_grid(cairo_t* cr, const Solution& solution, int width, int height, int factor) {
    set_colour(cr, AnnotationColours::grid);
    cairo_set_line_width(cr, 1.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14.0);
    const double pw = static_cast<double>(width) / factor, ph = static_cast<double>(height) / factor;
    for (const GridLine& line : sky_grid_lines(solution, width, height)) {
        bool started = false;
        bool labelled = false;
        for (const PixelPoint& p : line.points) {
            const double u = to_picture(p.x, factor), v = to_picture(p.y, factor);
            started ? cairo_line_to(cr, u, v) : cairo_move_to(cr, u, v);
            started = true;
            // The label where the line first runs inside the picture, kept off the edge.
            if (!labelled && u >= 4 && v >= 16 && u <= pw - 60 && v <= ph - 4) {
                cairo_stroke(cr);
                cairo_move_to(cr, u + 3, v - 3);
                cairo_show_text(cr, line.label.c_str());
                cairo_move_to(cr, u, v);
                labelled = true;
            }
        }
        cairo_stroke(cr);
    }
}

void draw_stars(cairo_t* cr, const std::vector<double>& x, const std::vector<double>& y,
                const std::vector<MatchedStar>& matched, int factor) {
    cairo_set_line_width(cr, 1.0);
    set_colour(cr, AnnotationColours::detected);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, to_picture(x[i], factor), to_picture(y[i], factor), 6.0, 0.0, 2 * M_PI);
    }
    cairo_stroke(cr);
    set_colour(cr, AnnotationColours::catalogue);
    for (const MatchedStar& m : matched)
        cairo_rectangle(cr, to_picture(m.predicted_x, factor) - 4.0, to_picture(m.predicted_y, factor) - 4.0, 8.0, 8.0);
    cairo_stroke(cr);
}

}  // namespace

bool write_annotated_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                         const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                         const Solution& solution) {
    const int longest = std::max(image.width, image.height);
    const int factor = std::max(1, (longest + kMaxSide - 1) / kMaxSide);
    const Image binned = bin_image(image, factor);
    if (binned.width < 1 || binned.height < 1) return false;
    const std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, binned.width, binned.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    paint_image(surface.get(), binned.pixels, binned.width, binned.height);
    {
        const std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
        // Crisp one-pixel lines keep the drawing's colours exact.
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
        draw_grid(cr.get(), solution, image.width, image.height, factor);
        draw_stars(cr.get(), x, y, matched, factor);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
    }
    cairo_surface_flush(surface.get());
    const std::string png = encode_png_rgb(cairo_image_surface_get_data(surface.get()), binned.width, binned.height,
                                           cairo_image_surface_get_stride(surface.get()));
    return !png.empty() && write_file_atomically(path, png);
}

bool write_detections_png(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                          const std::vector<double>& y) {
    return write_annotated_png(path, image, x, y, {}, Solution{});
}

}  // namespace vesquin
