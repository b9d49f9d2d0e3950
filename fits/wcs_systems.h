// The two FITS world coordinate systems a solution is written as: TAN-SIP, and the linear
// TAN system referenced at the image centre. Plain values; the solver fills them
// (solve/tan_sip.h) and the FITS writers turn them into header cards (fits/wcs_cards.h).
#pragma once

#include <vector>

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

}  // namespace vesquin
