// Aperture photometry of the detected sources, for the FLUX and BACKGROUND columns.
#pragma once

#include "app/solve_field/source_tables.h"
#include "fits/fits_image.h"

namespace vesquin {

// Given the image and the sources (0-based pixels). Returns for each source the median of
// the annulus 6 to 9 px around it (the background) and the sum over the disc of radius 3 px
// less that background per pixel. Pixels outside the image are left out. Does not fail.
SourceFluxes measure_sources(const FitsImage& image, const StarList& stars);

}  // namespace vesquin
