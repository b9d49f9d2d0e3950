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
    sparse_field,   // a field of fewer than 20 catalogue stars: within 3 px, the quad left out
};

// The kind's name in reports: "none", "whole", "occupied", "tight", "sparse".
constexpr const char* count_kind_name(CountKind kind) {
    switch (kind) {
        case CountKind::whole_image: return "whole";
        case CountKind::occupied_area: return "occupied";
        case CountKind::tight: return "tight";
        case CountKind::sparse_field: return "sparse";
        case CountKind::none: break;
    }
    return "none";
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
// A last search after the usual counts found nothing adds the tight count, whose affine
// corrections cost more and which only crowded detections need.
constexpr CountSet last_resort_counts = usual_counts.with(CountKind::tight);

}  // namespace vesquin
