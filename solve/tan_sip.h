// Export of a plate solution to FITS world coordinate systems.
#pragma once

#include <vector>

#include "solve/solution.h"

namespace vesquin {

struct TanSipWcs {
    double crval1 = 0.0, crval2 = 0.0;
    double crpix1 = 0.0, crpix2 = 0.0;
    double cd1_1 = 0.0, cd1_2 = 0.0, cd2_1 = 0.0, cd2_2 = 0.0;
    double a[10] = {};
    double b[10] = {};
    int ap_order = 0;
    std::vector<double> ap;
    std::vector<double> bp;
    double max_fit_error = 0.0;      // arcsec
    double max_inverse_error = 0.0;  // pixels
};

struct CentreWcs {
    double crval1 = 0.0, crval2 = 0.0;
    double crpix1 = 0.0, crpix2 = 0.0;
    double cd1_1 = 0.0, cd1_2 = 0.0, cd2_1 = 0.0, cd2_2 = 0.0;
};

TanSipWcs export_tan_sip(const Solution& solution, int width, int height, int inverse_order);
CentreWcs centre_wcs(const Solution& solution, int width, int height);

}  // namespace vesquin
