// The position, scale, epoch and parity a run searched with, where each came from, and how
// a native run gathers them from its request and the image header.
#pragma once

#include <string>

#include "catalogue/sky_hint.h"
#include "fits/fits_header.h"

namespace vesquin {

// Where a hint came from.
enum class HintSource { none, option, header };

// "none", "option" or "header".
const char* hint_source_name(HintSource source);

struct HintsUsed {
    SkyHint area;                          // radius 180: the whole sky
    HintSource position = HintSource::none;
    double scale_hint = 0.0;               // arcsec per full-resolution pixel; 0: none
    double scale_low = 0.0;                // the range the sweep covers; 0: its default range
    double scale_high = 0.0;
    HintSource scale = HintSource::none;   // of scale_hint or the range
    double epoch = 2026.0;
    HintSource epoch_source = HintSource::option;
    int parity = 0;                        // -1 the sky as seen only, +1 mirrored only, 0 either
    bool fell_back = false;                // the hinted search failed and the run searched blind
    bool reported = false;                 // the report lists these (a hint beyond --scale and --epoch)
};

// What a native run was given, before the header is read.
struct NativeHintRequest {
    double scale_hint = 0.0;   // --scale
    double scale_low = 0.0;    // --scale-low, --scale-high
    double scale_high = 0.0;
    SkyHint area;              // --ra, --dec, --radius
    double header_radius = 10.0;  // degrees around a position read from the header
    double epoch = 2026.0;
    bool epoch_given = false;
    int parity = 0;
    bool header_hints = false;  // fill what the request lacks from the header
};

// Given the request and the image header (empty for a star list). Returns the hints, each
// passed through the checks of hint_checks.h (an unusable one counts as none). A scale
// range narrower than the hinted search's tolerance is searched as a hint at its middle.
// Does not fail.
HintsUsed native_hints(const NativeHintRequest& request, const FitsHeader& header);

}  // namespace vesquin
