// Quad-size classes: each quad file holds the quads of one band of A-B separations. Every
// spatial constant of quad building and of the image-side search derives from the band
// here, and only here: a class is the 1000-2000 arcsecond rule scaled by lo / 1000.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace vesquin {

// A band of A-B separations, arcseconds: lo to hi = 2 lo.
struct QuadClass {
    double lo_arcsec = 1000.0;
    double hi_arcsec = 2000.0;
};

// Bands a factor of 2 apart from 62.5 to 64000 arcseconds: a field of 0.07 to 60 degrees
// (short side) has a class whose quads span 12.5-50 % of it, and narrower fields down to
// about 0.05 degrees still hold quads of the smallest class along their diagonal.
constexpr int quad_class_count = 10;
constexpr std::array<QuadClass, quad_class_count> quad_classes = {{{62.5, 125},
                                                                   {125, 250},
                                                                   {250, 500},
                                                                   {500, 1000},
                                                                   {1000, 2000},
                                                                   {2000, 4000},
                                                                   {4000, 8000},
                                                                   {8000, 16000},
                                                                   {16000, 32000},
                                                                   {32000, 64000}}};
// The class of quads_1000_2000_v2.bin, the one quad file older catalogues hold.
constexpr int legacy_quad_class = 4;

// "LO_HI" with the arcseconds in their shortest form ("62.5_125", "1000_2000"): the class's
// name in file names and on the builder's command line.
inline std::string quad_class_name(int c) {
    char text[64];
    std::snprintf(text, sizeof text, "%g_%g", quad_classes[c].lo_arcsec, quad_classes[c].hi_arcsec);
    return text;
}

// "quads_LO_HI_v2.bin".
inline std::string quad_class_file_name(int c) { return "quads_" + quad_class_name(c) + "_v2.bin"; }

// Building, arcseconds. Thinning radius: a disc of lo x lo square arcseconds; pair
// separations with a 10 % margin on both sides so that hypotheses near the band edges
// still find their catalogue quads.
inline double class_thinning_radius_arcsec(int c) { return quad_classes[c].lo_arcsec / std::sqrt(M_PI); }
inline double class_min_pair_arcsec(int c) { return quad_classes[c].lo_arcsec / 1.1; }
inline double class_max_pair_arcsec(int c) { return quad_classes[c].hi_arcsec * 1.1; }
// Density control: the side of the sky cell that holds at most `per_cell` quad stars.
inline double class_uniform_cell_arcsec(int c) { return quad_classes[c].hi_arcsec; }

// Searching at `scale_arcsec_px`, pixels: the uniformity radius of the image stars and the
// A-B distance band of image quads.
inline double class_uniformity_radius_px(int c, double scale_arcsec_px) {
    return quad_classes[c].lo_arcsec / (std::sqrt(M_PI) * scale_arcsec_px);
}
inline double class_min_pair_px(int c, double scale_arcsec_px) { return quad_classes[c].lo_arcsec / scale_arcsec_px; }
inline double class_max_pair_px(int c, double scale_arcsec_px) { return quad_classes[c].hi_arcsec / scale_arcsec_px; }

// The code cell of the bucket grid is the same for every class: codes do not depend on the
// quad's size.

// The class that fits a field whose short side spans `field_arcsec`: the largest band
// whose hi is at most half the field, so that quads span 12.5-50 % of it; the smallest
// class for fields narrower than that, the largest for wider ones.
inline int class_for_field(double field_arcsec) {
    int best = 0;
    for (int c = 0; c < quad_class_count; ++c)
        if (quad_classes[c].hi_arcsec <= field_arcsec / 2) best = c;
    return best;
}

}  // namespace vesquin
