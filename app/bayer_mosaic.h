// Colour filter mosaics: detection runs on 2 x 2 super-pixels so that the colour sites of a
// raw frame never look like stars.
#pragma once

#include "fits/fits_header.h"

namespace vesquin {

// True when the header names a colour filter pattern: a BAYERPAT card whose value is four of
// the letters R, G, B (any case; "RGGB", "GRBG", "GBRG", "BGGR" and the like).
bool is_bayer_mosaic(const FitsHeader& header);

// The binning factor used for detection at factor F: F itself for a mono image or an even F,
// 2 F for a mosaic at odd F. Every 2 x 2 block of a mosaic holds each of its four colour
// sites once, whatever XBAYROFF and YBAYROFF say, so an even factor sums whole colour cells.
int detection_factor(bool mosaic, int factor);

}  // namespace vesquin
