// Hints of a legacy run from its single-dash options and the image header.
#pragma once

#include <string>

#include "app/message_log.h"
#include "app/run_options.h"
#include "catalogue/sky_hint.h"
#include "fits/fits_header.h"

namespace vesquin {

struct LegacyHints {
    double scale_hint = 0.0;  // arcsec per full-resolution pixel; 0: none
    SkyHint area;             // radius 180: whole sky
    double epoch = 2026.0;
    int bin = 1;              // binning factor of the first detection attempt
};

// The default output base: the file's folder joined with its stem.
std::string default_output_base(const std::string& file);

// Given the options of a legacy run with output_base set. True (with a one-line message for
// standard error in `message`) when output_base + ".wcs", ".ini" or, with -log, ".log" is
// the very file given with -f, which the run would otherwise overwrite with its results.
bool output_collides_with_input(const RunOptions& options, std::string& message);

// B from the image height when -z is not given: H / 2048 rounded, clamped to 1 .. 4.
int automatic_binning(int height);

// Given the options, the image header and size, and the run's messages. Prints the banner
// and the hint messages and returns the hints. A position is used only when finite with
// |Dec| <= 90 (RA reduced to [0, 360)), else the search is whole-sky; a scale hint only when
// finite and within 1e-4 .. 1e5 arcsec/px. Does not fail.
LegacyHints build_legacy_hints(const RunOptions& options, const FitsHeader& header, int width, int height,
                               MessageLog& log);

}  // namespace vesquin
