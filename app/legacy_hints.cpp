#include "app/legacy_hints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/hint_checks.h"
#include "fits/header_cards.h"
#include "fits/header_hints.h"
#include "platform/path_text.h"

namespace vesquin {

namespace {

// The scale hint: -fov, else XPIXSZ (micrometres) and FOCALLEN (millimetres) of the header,
// else --scale. A source that gives an unusable value counts as absent.
double scale_hint(const LegacyHintSources& options, double fallback, const FitsHeader& header, int height) {
    if (options.fov > 0.0) {
        const double from_fov = options.fov * 3600.0 / height;
        if (usable_scale_hint(from_fov)) return from_fov;
    }
    double pixel_um = 0.0, focal_mm = 0.0;
    if (header_number(header, "XPIXSZ", pixel_um) && header_number(header, "FOCALLEN", focal_mm) &&
        pixel_um > 0.0 && focal_mm > 0.0) {
        const double from_header = pixel_um * 206.265 / focal_mm;
        if (usable_scale_hint(from_header)) return from_header;
    }
    return usable_scale_hint(fallback) ? fallback : 0.0;
}

// The search area: whole-sky unless -r is below 180 and a usable position is known, from
// -ra and -spd when both are given, else from the header.
SkyHint search_area(const LegacyHintSources& options, const FitsHeader& header) {
    SkyHint area;  // whole sky
    if (!(options.radius < 180.0)) return area;
    double ra = 0.0, dec = 0.0;
    bool found = false;
    if (!std::isnan(options.ra_hours) && !std::isnan(options.spd)) {
        ra = options.ra_hours * 15.0;
        dec = options.spd - 90.0;
        found = true;
    } else {
        found = header_position(header, ra, dec);
    }
    if (!found) return area;
    return checked_area(SkyHint{ra, dec, options.radius});
}

// printf of one double; any length (an absurd -r prints hundreds of digits with "%f").
std::string format_double(const char* format, double value) {
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

}  // namespace

std::string default_output_base(const std::string& file) {
    // The extension goes; the rest keeps its spelling (its separators too).
    return path_text(fs_path(file).replace_extension());
}

int automatic_binning(int height) {
    const long factor = std::lround(height / 2048.0);  // halves away from zero
    return static_cast<int>(std::clamp(factor, 1L, 4L));
}

LegacyHints build_legacy_hints(const LegacyHintSources& options, double fallback_scale, double fallback_epoch,
                               const FitsHeader& header, int width, int height, MessageLog& log) {
    log.message("Vesquin plate solver, called with the command line of Torvane\n");
    log.message("Image: %s, %dx%d\n", options.file.c_str(), width, height);

    LegacyHints hints;
    hints.scale_hint = scale_hint(options, fallback_scale, header, height);
    hints.area = search_area(options, header);
    double epoch = 0.0;
    hints.epoch = header_epoch(header, epoch) ? epoch : fallback_epoch;
    hints.bin = options.downsample > 0 ? options.downsample : automatic_binning(height);

    const std::string hint_text =
        hints.scale_hint > 0.0 ? format_double("%f", hints.scale_hint) + "\"/px" : "none (blind)";
    const std::string area_text = hints.area.radius_deg < 180.0
                                      ? format_double("%f", hints.area.radius_deg) + " deg around RA " +
                                            format_double("%f", hints.area.ra_deg) + " Dec " +
                                            format_double("%f", hints.area.dec_deg)
                                      : "whole sky";
    log.message("Scale hint: %s\nSearch area: %s\nEpoch: %.3f\n", hint_text.c_str(), area_text.c_str(), hints.epoch);
    return hints;
}

}  // namespace vesquin
