/*
 * Gathers the position, scale, epoch and parity a native run searches with, taking each from the
 * options first and from the image header only when the options give none usable and header hints
 * are on. native_hints runs choose_position, then choose_scale, then picks the epoch and
 * normalises parity, and finally decides whether the report lists the hints.
 */
#include "app/run_hints.h"

#include <cmath>

#include "app/hint_checks.h"
#include "fits/header_hints.h"

namespace vesquin {

namespace {

// A range up to this ratio lies within the hinted search's 15% of its geometric middle.
constexpr double kNarrowRange = 1.15 / 0.85;

// Both ends must pass the scale check; equal ends count, a reversed range counts as none.
bool usable_range(double low, double high) {
    return usable_scale_hint(low) && usable_scale_hint(high) && low <= high;
}

// The position: the options', else the header's (pointing cards, then an existing WCS).
void choose_position(const NativeHintRequest& request, const FitsHeader& header, HintsUsed& hints) {
    hints.area = checked_area(request.area);
    if (!whole_sky(hints.area)) {
        hints.position = HintSource::option;
        return;
    }
    if (!request.header_hints) return;
    double ra = 0.0, dec = 0.0, scale = 0.0;
    // The header's pointing cards come first; the existing WCS also yields a scale, which is
    // ignored here.
    if (!header_position(header, ra, dec) && !header_wcs_pointing(header, ra, dec, scale)) return;
    hints.area = checked_area(SkyHint{ra, dec, request.header_radius});
    // checked_area may still give the whole sky, in which case the position stays unhinted.
    if (!whole_sky(hints.area)) hints.position = HintSource::header;
}

// The scale: --scale or the range, else the header's.
void choose_scale(const NativeHintRequest& request, const FitsHeader& header, HintsUsed& hints) {
    if (usable_range(request.scale_low, request.scale_high)) {
        hints.scale_low = request.scale_low;
        hints.scale_high = request.scale_high;
        hints.scale = HintSource::option;
        // Example: 1.0 to 1.3 gives a ratio of 1.3, under about 1.353, so the hint is sqrt(1.3),
        // about 1.14.
        if (request.scale_high / request.scale_low <= kNarrowRange)
            hints.scale_hint = std::sqrt(request.scale_low * request.scale_high);
    }
    // Checked after the range, so a usable --scale replaces the narrow range's middle.
    if (usable_scale_hint(request.scale_hint)) {
        hints.scale_hint = request.scale_hint;
        hints.scale = HintSource::option;
    }
    if (hints.scale != HintSource::none || !request.header_hints) return;
    double scale = 0.0;
    if (header_scale(header, scale) && usable_scale_hint(scale)) {
        hints.scale_hint = scale;
        hints.scale = HintSource::header;
    }
}

}  // namespace

const char* hint_source_name(HintSource source) {
    switch (source) {
        case HintSource::option: return "option";
        case HintSource::header: return "header";
        case HintSource::none: break;
    }
    return "none";
}

HintsUsed native_hints(const NativeHintRequest& request, const FitsHeader& header) {
    HintsUsed hints;
    choose_position(request, header, hints);
    choose_scale(request, header, hints);
    hints.epoch = request.epoch;
    double epoch = 0.0;
    if (request.header_hints && !request.epoch_given && header_epoch(header, epoch)) {
        hints.epoch = epoch;
        hints.epoch_source = HintSource::header;
    }
    // Any positive value becomes +1 and any negative one -1.
    hints.parity = request.parity > 0 ? 1 : request.parity < 0 ? -1 : 0;
    // --scale and --epoch alone keep the report as it always was.
    hints.reported = hints.position != HintSource::none || hints.scale == HintSource::header ||
                     hints.scale_low > 0.0 || hints.epoch_source == HintSource::header || hints.parity != 0;
    return hints;
}

}  // namespace vesquin
