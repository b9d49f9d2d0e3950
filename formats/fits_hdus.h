// The header units of a FITS file in memory, read the way cfitsio will read them, so that a
// file can be checked before cfitsio is given it. The reading is strict: anything cfitsio
// might understand otherwise than this code (a keyword twice, a non-standard card of a
// keyword that matters, a number not written as a plain integer) is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesquin {

// One card with a name, as cfitsio finds keywords: the name up to the first blank or "=" (or
// the ESO HIERARCH name), in upper case.
struct HeaderCard {
    std::string name;
    std::string value;      // columns 11 to 80 of a standard card, else empty
    bool standard = false;  // "NAME    = " with the name padded to 8 characters
};

struct HduHeader {
    std::uint64_t start = 0;       // offset of the first card
    std::uint64_t data_start = 0;  // the first byte after the block holding END
    std::uint64_t data_bytes = 0;  // |BITPIX|/8 x GCOUNT x (PCOUNT + NAXIS1 x ... x NAXISn)
    std::uint64_t next = 0;        // where the next unit starts (the data padded to 2880 bytes)
    std::string xtension;          // "" for the primary unit, else e.g. "IMAGE", "BINTABLE"
    std::int64_t bitpix = 0;
    std::vector<std::int64_t> axes;  // NAXIS1 .. NAXISn
    std::int64_t pcount = 0;
    std::vector<HeaderCard> cards;  // every card before END

    // Each lookup: given a keyword. Returns nullopt when the unit has no such card; throws
    // std::runtime_error("bad KEY" or "KEY appears twice" ...) when the card is there but not
    // in a form both readers take alike.
    std::optional<std::int64_t> integer(const std::string& keyword) const;  // [+-]digits
    std::optional<double> real(const std::string& keyword) const;
    std::optional<std::string> text(const std::string& keyword) const;  // quoted, trailing blanks cut
    std::optional<bool> logical(const std::string& keyword) const;      // T or F
    bool has(const std::string& keyword) const;
};

// Given the bytes of a FITS file and the offset of a header unit (0 for the primary one).
// Returns its header. Throws std::runtime_error with a reason ("truncated header", "bad
// NAXIS2", ...) when the mandatory keywords are missing, out of order or out of range, or
// the header has no END card within the bytes. The data need not be within the bytes.
HduHeader read_hdu_header(const unsigned char* bytes, std::uint64_t size, std::uint64_t start);

// Given the bytes and a position. Returns the offset just past the primary header when the
// bytes up to `size` hold a complete one, else nullopt; never throws. For streams whose
// header is still arriving.
std::optional<std::uint64_t> complete_header_end(const unsigned char* bytes, std::uint64_t size);

}  // namespace vesquin
