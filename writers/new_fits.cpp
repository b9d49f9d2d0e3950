/*
 * Builds the whole new FITS file in memory and hands it to the atomic writer. A raw source keeps
 * its cards, less its WCS cards, then gets the new WCS cards and END, followed by its data bytes
 * unchanged. A decoded source gets fresh structural cards first and big-endian 32-bit floats as
 * data. Header and data are each padded to whole 2880-byte blocks.
 */
#include "writers/new_fits.h"

#include <cstdint>
#include <cstring>

#include "fits/header_cards.h"
#include "fits/wcs_cards.h"
#include "fits/wcs_file.h"

namespace vesquin {

namespace {

// Size of one FITS block, the unit in which headers and data are padded.
constexpr std::size_t kBlock = 2880;

void append_card(std::string& text, const std::string& card) {
    // Every card is exactly 80 characters: a longer one is cut and a shorter one is padded with
    // blanks.
    std::string fixed = card.substr(0, 80);
    fixed.resize(80, ' ');
    text += fixed;
}

// The kept cards, the WCS cards and END, blank-padded to whole blocks.
void append_cards_and_end(std::string& text, const FitsHeader& cards, const FitsHeader& wcs) {
    for (const auto& card : cards)
        if (!is_wcs_card(card)) append_card(text, card);
    for (const auto& card : wcs) append_card(text, card);
    append_card(text, "END");
    // The outer modulo makes the padding 0 when already aligned: 36 cards are exactly 2880 bytes
    // and get none.
    text.append((kBlock - text.size() % kBlock) % kBlock, ' ');
}

std::string decoded_file(const FitsImage& image, const FitsHeader& wcs) {
    std::string text;
    append_card(text, format_card("SIMPLE", "T", ""));
    append_card(text, format_card("BITPIX", "-32", "decoded pixels, single precision"));
    append_card(text, format_card("NAXIS", "2", ""));
    // NAXIS1 is the row length (width) and NAXIS2 the number of rows.
    append_card(text, format_card("NAXIS1", std::to_string(image.width), ""));
    append_card(text, format_card("NAXIS2", std::to_string(image.height), ""));
    append_cards_and_end(text, image.cards, wcs);
    const std::vector<float>& values = image.pixels.decoded;
    const std::size_t start = text.size();
    text.resize(start + values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits;
        // The float's bits are copied out and written most significant byte first, the big-endian
        // order FITS requires, whatever the host's order.
        std::memcpy(&bits, &values[i], 4);
        unsigned char* out = reinterpret_cast<unsigned char*>(text.data() + start + 4 * i);
        out[0] = static_cast<unsigned char>(bits >> 24);
        out[1] = static_cast<unsigned char>(bits >> 16);
        out[2] = static_cast<unsigned char>(bits >> 8);
        out[3] = static_cast<unsigned char>(bits);
    }
    // Data is padded with zero bytes, not blanks as in the header.
    text.append((kBlock - text.size() % kBlock) % kBlock, '\0');
    return text;
}

std::string plain_copy(const FitsImage& image, const FitsHeader& wcs) {
    std::string text;
    append_cards_and_end(text, image.cards, wcs);
    const FitsPixels& p = image.pixels;
    // The length runs from p.data to the end of the file's view (p.view + p.file_size), so
    // everything after the primary header is copied as is.
    const auto data_bytes = static_cast<std::size_t>(p.view + p.file_size - p.data);
    text.append(reinterpret_cast<const char*>(p.data), data_bytes);
    return text;
}

}  // namespace

bool write_new_fits(const std::string& path, const FitsImage& image, const FitsHeader& wcs, DiskLimit limit) {
    // BITPIX 0 marks a source whose pixels were decoded rather than mapped raw.
    const bool decoded = image.pixels.bitpix == 0;
    return write_file_atomically(path, decoded ? decoded_file(image, wcs) : plain_copy(image, wcs), limit);
}

}  // namespace vesquin
