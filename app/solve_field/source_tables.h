// The FITS binary tables of solve-field's result files: the detected sources (BASE.axy) and
// the matched stars (BASE.corr), with astrometry.net's column names and units.
#pragma once

#include <string>
#include <vector>

#include "detect/star_list.h"
#include "solve/solution.h"

namespace vesquin {

// The brightness of each source: aperture flux and local background, as the tables carry.
struct SourceFluxes {
    std::vector<double> flux;
    std::vector<double> background;
};

// Given the target path, the sources (0-based pixels), their fluxes (may be empty: 0 written)
// and the image size. Writes an empty primary header with IMAGEW and IMAGEH, then the table
// "SOURCES" with columns X, Y (1-based pixels), FLUX and BACKGROUND (float), IMAGEW and IMAGEH
// again. Written to a temporary file and renamed. Returns false when it could not be written.
bool write_axy_file(const std::string& path, const StarList& stars, const SourceFluxes& fluxes, int width,
                    int height);

// Given the target path, the solution of a W x H image, the searched sources and their
// fluxes. Writes one row per matched star: field_x, field_y (1-based), field_ra, field_dec
// (the source through the solution), index_x, index_y (the catalogue star through it),
// index_ra, index_dec, index_id (the pair's number), field_id (the source's 0-based number
// in the list), match_weight (1), FLUX and BACKGROUND. Returns false when not written.
bool write_corr_file(const std::string& path, const Solution& solution, int width, int height,
                     const StarList& stars, const SourceFluxes& fluxes);

}  // namespace vesquin
