// The counts by which verification scores a hypothesis, and sets of them.
#pragma once

#include <cstdint>

namespace vesquin {

// One way of counting the catalogue stars that a hypothesis predicts onto detected stars,
// each with its own trials, match radius and chance of a match (verify_counts.h).
enum class CountKind : std::uint8_t {
    none,           // no count accepted (an unsolved search)
    whole_image,    // the field's catalogue stars over the whole image, 10 px
    occupied_area,  // the same over the part of the image where stars were detected
    tight,          // within 2 px after cross-fitted affine corrections
    sparse_field,   // fewer than 20 catalogue stars in view: within 3 px of the brightest detections
    dense_field,    // the same for a full field whose few catalogue stars drown among dense detections
};

// The kind's name in reports: "none", "whole", "occupied", "tight", "sparse", "dense".
constexpr const char* count_kind_name(CountKind kind) {
    switch (kind) {
        case CountKind::whole_image: return "whole";
        case CountKind::occupied_area: return "occupied";
        case CountKind::tight: return "tight";
        case CountKind::sparse_field: return "sparse";
        case CountKind::dense_field: return "dense";
        case CountKind::none: break;
    }
    return "none";
}

// The counts that accept a field on few catalogue stars: with five matches at least, and a
// plate fit from six star pairs on.
constexpr bool counts_few_stars(CountKind kind) {
    return kind == CountKind::sparse_field || kind == CountKind::dense_field;
}

// A set of count kinds: those a verification may score a hypothesis by.
struct CountSet {
    std::uint8_t bits = 0;
    constexpr bool has(CountKind kind) const { return (bits >> static_cast<int>(kind) & 1u) != 0; }
    constexpr CountSet with(CountKind kind) const {
        return {static_cast<std::uint8_t>(bits | 1u << static_cast<int>(kind))};
    }
};

// The counts of every search.
constexpr CountSet usual_counts =
    CountSet{}.with(CountKind::whole_image).with(CountKind::occupied_area).with(CountKind::sparse_field);
// A last search after the usual counts found nothing adds the counts that only crowded
// detections need: the dense-field count, and the tight count, whose affine corrections
// cost more. Frames that the usual counts solve thus solve as they always have.
constexpr CountSet last_resort_counts = usual_counts.with(CountKind::dense_field).with(CountKind::tight);

}  // namespace vesquin
