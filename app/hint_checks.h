// The checks every hint of a run passes before the search sees it, whichever front end
// gave it: a hint that cannot be used counts as no hint.
#pragma once

#include "catalogue/sky_hint.h"

namespace vesquin {

// True for a scale hint (arcsec per full-resolution pixel) the search can use: finite and
// within 1e-4 .. 1e5. Outside that it is no hint but a mistake, which would make the extents
// of the search absurd or infinite.
bool usable_scale_hint(double scale_arcsec_px);

// Given a search area. Returns it with its right ascension reduced to [0, 360) when its
// radius is below 180 and its centre is finite with |Dec| <= 90; otherwise the whole sky.
SkyHint checked_area(const SkyHint& area);

// True when the area covers the whole sky (a radius of 180 degrees or more, or NaN).
inline bool whole_sky(const SkyHint& area) { return !(area.radius_deg < 180.0); }

}  // namespace vesquin
