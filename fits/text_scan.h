// Safe stand-ins for the scanf conversions that header texts are read with.
#pragma once

namespace vesquin {

// Like scanf's "%d": given a text position, skips blanks, reads an optional sign and at
// least one digit. Returns true with the value and the position advanced past the
// number; false (position and value untouched) when no digit follows or the number does
// not fit an int, where scanf's behaviour would be undefined.
bool scan_int(const char*& text, int& value);

// Like scanf's "%lf" (strtod rules). Returns false when nothing converts.
bool scan_double(const char*& text, double& value);

}  // namespace vesquin
