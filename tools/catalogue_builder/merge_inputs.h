// Several star lists made into one: a later list's star that lies within a radius of a
// star of an earlier list is the same star seen again, and is dropped.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/catalogue_builder/csv_stars.h"

namespace vesquin {

inline constexpr double kDuplicateRadiusArcsec = 3.0;

// Given the star lists in input order and the radius (arcseconds, above 0). Returns every
// star of the first list, then each later list's stars that have no star of the lists kept
// before it within the radius, in list order; *dropped counts the stars left out. Stars of
// one list are never compared with each other (close pairs are real).
std::vector<InputStar> merge_star_lists(std::vector<std::vector<InputStar>> lists, double radius_arcsec,
                                        std::size_t* dropped);

}  // namespace vesquin
