// The text form of a star list: pairs "x,y" read for --stars, lines "x,y,blob" written
// for --stars-out.
#pragma once

#include <cstdio>
#include <string>

#include "detect/star_list.h"

namespace vesquin {

// Given an open text stream. Reads pairs with the pattern "%lf,%lf" again and again until
// the end, the first text that does not fit the pattern, or the first pair that is not
// finite (nan and inf are read by the pattern but end the list). Every pair is a point
// source (blob 0). Never fails: a stream without a leading pair gives an empty list.
StarList read_star_list(std::FILE* in);

// Given a path. Returns false when the file cannot be opened; otherwise fills `stars`.
bool read_star_list_file(const std::string& path, StarList& stars);

// Writes one line "%.17g,%.17g,%d\n" per star (x, y, blob) in list order to `path`.
// Returns false when the file cannot be opened or written; a regular file that could not
// be written whole is removed, so no truncated list is left behind.
bool write_star_list_file(const std::string& path, const StarList& stars);

}  // namespace vesquin
