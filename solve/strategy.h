// The solve attempt: hinted search, then the scale sweep.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "catalogue/sky_hint.h"
#include "solve/solution.h"

namespace vesquin {

// The parts of an attempt: with a scale hint, the search at the hinted scale and then (at the
// last radius) the sweep over trial scales; without one, the sweep. A caller may run them apart.
enum class AttemptParts { hint_and_sweep, hint_only, sweep_only };

// Set up once per run by the driver; the attempt only reads it (and the local index state).
struct SolveContext {
    Catalogue* catalogue = nullptr;
    const std::vector<double>* x = nullptr;
    const std::vector<double>* y = nullptr;
    int width = 0;
    int height = 0;
    double scale_hint = 0.0;        // arcsec/px; 0 or less: none
    double hinted_extent = 0.0;     // arcsec
    double blind_extent = 0.0;      // arcsec
    LocalIndexState* local = nullptr;
    std::string* warning = nullptr;
    bool tight_count = false;  // verification counts a failing hypothesis again within 2 px
    AttemptParts parts = AttemptParts::hint_and_sweep;
    // sweep_only: the quads the attempt's hinted part tried when it ran alone, which the
    // sweep's count includes as a whole attempt's does.
    std::int32_t hinted_quads_tried = 0;
};

// True for a scale hint (arcsec per full-resolution pixel) the search can use: finite and
// within 1e-4 .. 1e5. Outside that it is no hint but a mistake, which would make the extents
// of the search absurd or infinite. Every front end's hints pass this one check.
bool usable_scale_hint(double scale_arcsec_px);

// One attempt for one search radius.
Solution solve_attempt(SolveContext& context, const SkyHint& hint, bool is_last_radius);

// Trial scales low * 1.2^j, first 100 quads each, then all quads.
Solution scale_sweep(SolveContext& context, double low, double high, const SkyHint& hint);

}  // namespace vesquin
