/*
 * Builds FITS files as byte strings: 80-character header cards ending in END, then big-endian
 * data, each part padded to a whole 2880-byte block and written in one call. fits_header_bytes and
 * fits_data_bytes read the same FitsLayout, so the BITPIX in the header is the one the data were
 * encoded with.
 */
#include "tools/render/fits_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vesquin::render {

// resize both pads and cuts the keyword to 8 columns. A value that does not begin with a quote is
// right-aligned in 20 characters, ending at column 30 (8 + 2 + 20): "T" becomes 19 blanks and T.
// Longer values are not cut here; only the whole card is cut to 80.
std::string card(const std::string& keyword, const std::string& value, const std::string& comment) {
    std::string text = keyword;
    text.resize(8, ' ');
    text += "= ";
    if (!value.empty() && value[0] == '\'') {
        text += value;
    } else {
        text += std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
    }
    if (!comment.empty()) text += " / " + comment;
    text.resize(80, ' ');
    return text;
}

static std::string pad_card(std::string text) {
    text.resize(80, ' ');
    return text;
}

// 17 significant digits read back as the same double, and %G writes any exponent with an uppercase
// E.
static std::string number_text(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17G", v);
    return buffer;
}

std::string fits_header_bytes(const FitsLayout& layout) {
    std::string header;
    header += card("SIMPLE", "T");
    header += card("BITPIX", std::to_string(layout.bitpix));
    header += card("NAXIS", std::to_string(layout.axes.size()));
    for (std::size_t i = 0; i < layout.axes.size(); ++i)
        header += card("NAXIS" + std::to_string(i + 1), std::to_string(layout.axes[i]));
    if (layout.has_bzero) header += card("BZERO", number_text(layout.bzero));
    if (layout.has_bscale) header += card("BSCALE", number_text(layout.bscale));
    for (const auto& extra : layout.extra_cards) header += pad_card(extra);
    header += pad_card("END");
    // Rounds up to the next whole block: 7 cards make 560 bytes, padded to 2880.
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    return header;
}

std::string fits_header_from_cards(const std::vector<std::string>& cards) {
    std::string header;
    for (const auto& text : cards) header += pad_card(text);
    header += pad_card("END");
    header.resize((header.size() + 2879) / 2880 * 2880, ' ');
    return header;
}

// Writes the lowest `bytes` bytes of `bits`, most significant first.
static void put_big_endian(std::string& out, std::uint64_t bits, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::string fits_data_bytes(const FitsLayout& layout, const std::vector<double>& raw_values) {
    std::string data;
    for (double v : raw_values) {
        switch (layout.bitpix) {
            case 8: put_big_endian(data, static_cast<std::uint8_t>(v), 1); break;
            // Going through the signed type keeps two's complement bits for negative values: -1 is
            // written as FF FF.
            case 16: put_big_endian(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2); break;
            case 32: put_big_endian(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)), 4); break;
            case -32: {
                float f = static_cast<float>(v);
                std::uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put_big_endian(data, bits, 4);
                break;
            }
            case -64: {
                std::uint64_t bits;
                std::memcpy(&bits, &v, 8);
                put_big_endian(data, bits, 8);
                break;
            }
            // Any other BITPIX writes no bytes for the values.
            default: break;
        }
    }
    // Data are padded with zero bytes, unlike the header, which is padded with blanks.
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return data;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream state is false when the open or the write failed.
    return static_cast<bool>(out);
}

bool write_fits(const std::string& path, const FitsLayout& layout, const std::vector<double>& raw_values) {
    return write_bytes(path, fits_header_bytes(layout) + fits_data_bytes(layout, raw_values));
}

}  // namespace vesquin::render
