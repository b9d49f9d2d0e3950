// The counts of a verification. Each count scores a hypothesis by a binomial tail: n trials
// (catalogue stars predicted inside the image, brightest first), k of them matched by a
// detected star (each detected star matches once: a clump of close pairs, blends or bad
// entries must not pass for many matches), and p the chance that a trial is matched under
// a false hypothesis, which places the catalogue stars anywhere in the image. The score
// -log10 P(X >= k), X ~ Binomial(n, p), is honest only when n, p and the stars that can
// match are fixed before any match is looked at; every count below keeps to that.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/count_kind.h"
#include "solve/plate_fit.h"
#include "solve/verify.h"

namespace vesquin {

// A verification accepts a score of 20 or more: a chance of 1e-20, while a blind search
// over every scale tests at most about 1e8 hypotheses, so that the expected number of
// false acceptances stays below 1e-12.
constexpr double kAcceptScore = 20.0;
// The counts read the first 800 catalogue stars of the cone (brightest first), at most 200
// of them predicted inside the image. A 2:1 image shows 46 % of its cone (1.05 times the
// half-diagonal), so its brightest 200 in-image stars are among the first 800 with room
// for entries the catalogue holds twice; 200 trials decide any field that has them.
constexpr std::size_t kExamineMax = 800;
constexpr std::int32_t kInImageMax = 200;
// A field with at least 20 in-image catalogue stars is scored by the whole-image counts.
// Those count the hypothesis' own four quad stars, which match by construction; 20 trials
// keep them to a fifth of the count. Fewer trials make a sparse field (sparse_field_count).
constexpr std::int32_t kInImageMin = 20;

// One count's figures.
struct Count {
    CountKind kind = CountKind::none;
    std::int32_t n = 0;   // trials
    std::int32_t k = 0;   // matched trials
    double score = 0.0;   // -log10 P(X >= k), when scored
    bool scored = false;  // the count had enough trials to be scored
    std::vector<PixelPoint> pixels;  // refined predictions of every cone star, when the count made them

    // Scored, at the acceptance threshold, and with the kind's fewest matches.
    bool accepts() const;
};

// What the counts of one hypothesis read.
struct CountInputs {
    const SearchContext& context;
    const Hypothesis& hypothesis;
    const std::vector<TangentPoint>& z;         // cone stars about the field centre, brightest first
    const std::vector<std::uint32_t>& numbers;  // their star numbers
    const std::vector<PixelPoint>& pixels;      // the similarity's predictions of the first kExamineMax of z
};

// True when the pixel lies strictly inside a W x H image.
bool inside_image(PixelPoint p, int width, int height);

// Whole image: the in-image predictions within 10 px of the brightest 1000 detected stars.
// The 10 px allow for the quad similarity's error across a wide, distorted field; p is the
// share of the image within 10 px of those stars, overlaps counted twice (an upper bound).
// Scored from 20 trials.
Count whole_image_count(const CountInputs& in);

// Occupied area: when detection left a fifth of the image or more empty (foreground such
// as a roof or trees), the predictions that fall where stars were found, at most twice as
// many as were found (the brightest catalogue stars of the visible sky, not the faint ones
// a sparse list never holds), against the density of the stars over that area. Both
// limits are fixed before any match is looked at; taking the better of this and the
// whole-image score at most doubles the chance of a false acceptance. Scored from 20
// trials; an unoccluded image gives no trials.
Count occupied_area_count(const CountInputs& in);

// Tight: the whole-image trials again within 2 px, each catalogue star predicted through
// an affine correction fitted to the matches of the other half of the catalogue stars
// (refined_count), so that no star is counted through a map fitted to it and the count
// stays binomial at the chance of a star within 2 px. For fields whose detections crowd
// part of the frame (foliage), where chance matches within 10 px are common. Scored from
// 20 trials; carries the refined predictions for the fit.
Count tight_count(const CountInputs& in);

// Sparse field, for fields with fewer than 20 catalogue stars in view. The trials are the
// in-image predictions less the hypothesis' own four catalogue stars, which match by
// construction; the stars that can match are the brightest detected stars, four per
// in-image catalogue star (a field's catalogue stars are among its brightest detections),
// less the four image stars of the quad; the match radius is 3 px, which a narrow field's
// similarity, fitted to four stars measured to a few tenths of a pixel, holds across the
// field. p is the share of the area those stars occupy (occupancy.h, so that stars crowded
// into one part raise it) within 3 px of them. Scored from 5 trials and accepted only with
// 5 matches or more, so that a solution rests on nine stars at least.
Count sparse_field_count(const CountInputs& in);

// Dense field: the sparse-field count of a field with 20 catalogue stars or more in view,
// whose whole-image chance of a match within 10 px of up to 1000 detections buries a few
// catalogue stars (a shallow catalogue over a deep image).
Count dense_field_count(const CountInputs& in);

}  // namespace vesquin
