// Writes small FITS files of any BITPIX, with BZERO/BSCALE, cubes and arbitrary extra
// header cards: the rendered images, and the fixtures of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin::render {

struct FitsLayout {
    int bitpix = 16;
    std::vector<std::int64_t> axes;        // NAXIS1, NAXIS2[, NAXIS3]
    double bzero = 0.0;                    // written only when has_bzero
    double bscale = 1.0;                   // written only when has_bscale
    bool has_bzero = false;
    bool has_bscale = false;
    std::vector<std::string> extra_cards;  // written verbatim (padded to 80) before END
};

// One header card: keyword in columns 1-8, "= " and the value right-aligned to column 30
// (strings left as given), then an optional " / comment". Padded to 80 characters.
std::string card(const std::string& keyword, const std::string& value, const std::string& comment = "");

// The header bytes (cards, END, padded to a multiple of 2880 with blanks).
std::string fits_header_bytes(const FitsLayout& layout);

// Header bytes from the given cards (each padded to 80), then END, padded to a multiple of
// 2880 with blanks: for headers that fits_header_bytes cannot express.
std::string fits_header_from_cards(const std::vector<std::string>& cards);

// Stored values (raw, before BZERO/BSCALE) encoded big-endian for the layout's BITPIX,
// padded to a multiple of 2880 with zeros.
std::string fits_data_bytes(const FitsLayout& layout, const std::vector<double>& raw_values);

// Writes header + data to path. Returns false when the file cannot be written.
bool write_fits(const std::string& path, const FitsLayout& layout, const std::vector<double>& raw_values);

// Writes arbitrary bytes to a file (for hostile inputs).
bool write_bytes(const std::string& path, const std::string& bytes);

}  // namespace vesquin::render
