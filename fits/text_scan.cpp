/*
 * Replaces scanf's %d and %lf with checked conversions that move a caller-held position forward
 * only on success, so parsers can chain calls through one pointer.
 */
#include "fits/text_scan.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vesquin {

bool scan_int(const char*& text, int& value) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-') ++digits;
    // strtol alone would also take "0x" prefixes, which %d does not.
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    errno = 0;
    char* end = nullptr;
    // strtol starts at p, not at digits, so it consumes the sign itself; the check above only made
    // sure that a digit follows.
    long number = std::strtol(p, &end, 10);
    // Where long is 64 bits, 99999999999 fits a long but exceeds INT_MAX, so it is refused here
    // instead of being truncated.
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    text = end;
    return true;
}

bool scan_double(const char*& text, double& value) {
    char* end = nullptr;
    double number = std::strtod(text, &end);
    // strtod skips leading blanks itself and also converts "inf" and "nan".
    if (end == text) return false;
    value = number;
    text = end;
    return true;
}

}  // namespace vesquin
