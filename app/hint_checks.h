// The checks every hint of a run passes before the search sees it, whichever front end
// gave it: a hint that cannot be used counts as no hint.
#pragma once

#include "catalogue/sky_hint.h"
#include "solve/strategy.h"  // usable_scale_hint, the one scale-hint check

namespace vesquin {

// Given a search area. Returns it with its right ascension reduced to [0, 360) when its
// radius is below 180 and its centre is finite with |Dec| <= 90; otherwise the whole sky.
SkyHint checked_area(const SkyHint& area);

// True when the area covers the whole sky (a radius of 180 degrees or more, or NaN).
inline bool whole_sky(const SkyHint& area) { return !(area.radius_deg < 180.0); }

}  // namespace vesquin
