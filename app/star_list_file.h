// The text form of a star list: pairs "x,y" read for --stars, lines "x,y,blob" written
// for --stars-out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "detect/star_list.h"

namespace vesquin {

// Given an open text stream. Reads pairs with the pattern "%lf,%lf" again and again until
// the end, the first text that does not fit the pattern, or the first pair that is not
// finite (nan and inf are read by the pattern but end the list). Every pair is a point
// source (blob 0). Reading stops after max_stars pairs: only the first max_stars stars in
// file order are kept (a list has no brightness order), and the rest is never read, so a
// list of any length costs the same. Never fails: a stream without a leading pair gives an
// empty list.
StarList read_star_list(std::FILE* in, std::size_t max_stars = SIZE_MAX);

// Given a path and the number of stars to keep. Returns false when the path is not a
// regular file (a FIFO or device is refused before it is opened, so it cannot block) or
// cannot be opened; otherwise fills `stars`.
bool read_star_list_file(const std::string& path, StarList& stars, std::size_t max_stars = SIZE_MAX);

// Given a --stars path and the number of stars to keep. Reads, by the file's content:
// - a FITS table of X, Y (and FLUX) as image2xy writes it (formats/star_table.h), its
//   IMAGEW and IMAGEH into width and height (left alone when absent);
// - a text list whose first line is two comma-separated numbers: read_star_list;
// - any other text table: fields separated by commas or blanks, lines starting with "#"
//   skipped except SExtractor's column names ("# 2 X_IMAGE ..."), or a heading line of
//   names; x and y from the columns named x/y (or X_IMAGE, XWIN_IMAGE, xcentroid, ...;
//   SExtractor's *_IMAGE columns are 1-based and moved to 0-based), else the first two;
//   further columns ignored, except a column named as a flux (brightest first) or a
//   magnitude (smallest first), which orders the stars.
// Returns "" on success, else the line for standard error: "cannot open PATH\n" for a
// path that is not a regular readable file, "PATH:LINE: reason\n" for a malformed line,
// "Error reading star list: PATH: reason\n" for an unreadable FITS table.
std::string read_star_input(const std::string& path, std::size_t max_stars, StarList& stars, std::int32_t& width,
                            std::int32_t& height);

// Writes one line "%.17g,%.17g,%d\n" per star (x, y, blob) in list order to `path`.
// Returns false when the file cannot be opened or written; a regular file that could not
// be written whole is removed, so no truncated list is left behind.
bool write_star_list_file(const std::string& path, const StarList& stars);

}  // namespace vesquin
