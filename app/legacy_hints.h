// Hints of a legacy run from its single-dash options and the image header.
#pragma once

#include <string>

#include <cmath>
#include <cstdint>

#include "app/message_log.h"
#include "catalogue/sky_hint.h"
#include "fits/fits_header.h"

namespace vesquin {

// The single-dash options from which a legacy run takes its hints, with the image header.
struct LegacyHintSources {
    std::string file;             // -f, named in the banner
    double fov = 0.0;             // -fov DEG, image height
    double ra_hours = NAN;        // -ra HOURS
    double spd = NAN;             // -spd DEG
    double radius = 180.0;        // -r DEG
    std::int32_t downsample = 0;  // -z N; 0 or less: automatic
};

struct LegacyHints {
    double scale_hint = 0.0;  // arcsec per full-resolution pixel; 0: none
    SkyHint area;             // radius 180: whole sky
    double epoch = 2026.0;
    int bin = 1;              // binning factor of the first detection attempt
};

// The default output base: the file's folder joined with its stem.
std::string default_output_base(const std::string& file);

// B from the image height when -z is not given: H / 2048 rounded, clamped to 1 .. 4.
int automatic_binning(int height);

// Given the single-dash options, the fallback scale hint (--scale) and epoch (--epoch), the
// image header and size, and the run's messages. Prints the banner and the hint messages
// and returns the hints. A position is used only when checked_area keeps it, a scale hint
// only when usable_scale_hint holds (else the next source is tried). Does not fail.
LegacyHints build_legacy_hints(const LegacyHintSources& options, double fallback_scale, double fallback_epoch,
                               const FitsHeader& header, int width, int height, MessageLog& log);

}  // namespace vesquin
