/*
 * Reads one header unit from bytes in memory, card by card up to the first END card, and works out
 * where its data starts and where the next unit begins. read_hdu_header collects the cards through
 * card_at. read_mandatory then checks the mandatory keywords by position and sizes the data with
 * guards against wrapping. Every HduHeader lookup goes through only_card, so a keyword given twice
 * or in a non-standard card throws rather than being read one way here and another way by the
 * decoder. Failures throw std::runtime_error with a bare reason, except in complete_header_end,
 * which answers nullopt.
 */
#include "formats/fits_hdus.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vesquin {

namespace {

// A card is 80 bytes; a block of 2880 bytes holds 36 cards.
constexpr std::uint64_t kCard = 80;
constexpr std::uint64_t kBlock = 2880;
// Data sizes beyond this are refused before any arithmetic could wrap (2^62 bytes).
constexpr std::uint64_t kMaxDataBytes = std::uint64_t{1} << 62;

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error(reason); }

// cfitsio's keyword name: a HIERARCH name up to "=", else everything up to the first blank,
// "=" or NUL; compared in upper case.
HeaderCard card_at(const unsigned char* c) {
    HeaderCard card;
    const char* text = reinterpret_cast<const char*>(c);
    std::size_t length = 0;
    while (length < kCard && text[length] != '\0') ++length;  // cfitsio sees a C string
    // For "HIERARCH ESO DET  = 3" the name is the trimmed text between column 10 and the first
    // "=", here "ESO DET"; with no "=" the name is just HIERARCH.
    if (length >= 9 && std::memcmp(text, "HIERARCH ", 9) == 0) {
        const char* equals = static_cast<const char*>(std::memchr(text, '=', length));
        if (equals == nullptr) {
            card.name = "HIERARCH";
        } else {
            std::size_t first = 9, last = static_cast<std::size_t>(equals - text);
            while (first < last && text[first] == ' ') ++first;
            while (last > first && text[last - 1] == ' ') --last;
            card.name.assign(text + first, last - first);
        }
    } else {
        // Otherwise the name runs to the first blank or "=", so "NAXIS1  = 100" gives NAXIS1.
        std::size_t end = 0;
        while (end < length && text[end] != ' ' && text[end] != '=') ++end;
        card.name.assign(text, end);
        // "BITPIX=16" still gets the name BITPIX, but it is not standard because column 9 is not
        // "=", so lookups refuse it.
        card.standard = end >= 1 && end <= 8 && length >= 10 && text[8] == '=' && text[9] == ' ';
        // Columns between the name and column 9 must be blanks: "AB C    = 1" is named AB but is
        // not standard.
        for (std::size_t i = end; card.standard && i < 8; ++i) card.standard = text[i] == ' ';
        if (card.standard) card.value.assign(text + 10, length - 10);
    }
    // Upper-casing comes after the form check, so "naxis   = 2" matches the keyword NAXIS.
    for (char& ch : card.name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return card;
}

// END as cfitsio tells it: the name (not upper-cased) is exactly END.
bool is_end(const unsigned char* c) {
    // "ENDING" is not END, since its fourth byte is neither a blank, "=" nor NUL.
    return std::memcmp(c, "END", 3) == 0 && (c[3] == ' ' || c[3] == '=' || c[3] == '\0');
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    // All-blank text gives "" through the npos branch above.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The value text before a comment, for numbers and logicals (not for strings).
std::string plain_value(const std::string& value) { return trimmed(value.substr(0, value.find('/'))); }

// The single card of a keyword, or nullptr. A second card of the same name, or one cfitsio
// would read but that is not in the standard form, makes the header ambiguous.
const HeaderCard* only_card(const HduHeader& header, const std::string& keyword) {
    const HeaderCard* found = nullptr;
    for (const HeaderCard& card : header.cards) {
        if (card.name != keyword) continue;
        // The loop scans every card, so a later duplicate throws even after a good first match.
        if (found != nullptr) refuse(keyword + " appears twice");
        if (!card.standard) refuse("non-standard " + keyword + " card");
        found = &card;
    }
    return found;
}

bool parse_integer(const std::string& text, std::int64_t& value) {
    // An empty text reads its terminating NUL here, leaves i at 0 and is refused below.
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    // A lone sign or more than 19 characters is refused; only digits may follow the sign, so "1.0"
    // and "1E3" are not integers.
    if (i == text.size() || text.size() > 19) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// The mandatory keyword at card `index`, a plain integer within [low, high].
std::int64_t mandatory(const HduHeader& header, std::size_t index, const std::string& keyword, std::int64_t low,
                       std::int64_t high) {
    if (index >= header.cards.size() || header.cards[index].name != keyword || !header.cards[index].standard)
        refuse("no " + keyword + " card where the standard puts it");
    std::int64_t value = 0;
    // The range check comes after parsing, so an out-of-range card is reported as "bad KEY".
    if (!parse_integer(plain_value(header.cards[index].value), value) || value < low || value > high)
        refuse("bad " + keyword);
    return value;
}

// The data size of the mandatory keywords, refusing sizes that could wrap.
std::uint64_t data_size(const HduHeader& header, std::int64_t gcount) {
    // NAXIS = 0 means no data, and then PCOUNT must be 0.
    if (header.axes.empty()) {
        if (header.pcount != 0) refuse("bad PCOUNT");
        return 0;
    }
    std::uint64_t elements = 1;
    for (std::int64_t axis : header.axes) {
        // The check runs before each multiply, so elements never passes 2^62. For axes 2^40 and
        // 2^30, 2^40 > 2^62 / 2^30 = 2^32, so the file is refused. A zero axis skips the division
        // and makes the size 0.
        if (axis != 0 && elements > kMaxDataBytes / static_cast<std::uint64_t>(axis)) refuse("data too large");
        elements *= static_cast<std::uint64_t>(axis);
    }
    // elements is at most 2^62 and PCOUNT at most 2^60, so this sum cannot wrap.
    const std::uint64_t per_group = elements + static_cast<std::uint64_t>(header.pcount);
    // read_mandatory lets only BITPIX 8, 16, 32, 64, -32 and -64 reach here, so this is 1, 2, 4 or
    // 8 and never zero.
    const auto element_bytes = static_cast<std::uint64_t>(std::llabs(header.bitpix) / 8);
    // GCOUNT is at least 1. A 1000 x 1000 image with BITPIX -32 gives 4,000,000 bytes.
    if (per_group > kMaxDataBytes / element_bytes / static_cast<std::uint64_t>(gcount)) refuse("data too large");
    return per_group * element_bytes * static_cast<std::uint64_t>(gcount);
}

// The mandatory keywords in the order the standard sets (cfitsio reads some by position).
void read_mandatory(HduHeader& header) {
    std::size_t index = 0;
    // Offset 0 is the primary unit; any other offset must open with XTENSION.
    if (header.start == 0) {
        if (header.cards.empty() || header.cards[0].name != "SIMPLE" || !header.cards[0].standard) refuse("no SIMPLE card");
    } else {
        if (header.cards.empty() || header.cards[0].name != "XTENSION" || !header.cards[0].standard)
            refuse("no XTENSION card");
        // text() throws unless XTENSION holds a quoted string.
        header.xtension = *header.text("XTENSION");
    }
    index = 1;
    header.bitpix = mandatory(header, index++, "BITPIX", -64, 64);
    if (header.bitpix != 8 && header.bitpix != 16 && header.bitpix != 32 && header.bitpix != 64 &&
        header.bitpix != -32 && header.bitpix != -64)
        refuse("bad BITPIX");
    // NAXIS1 .. NAXISn must follow NAXIS card by card, each from 0 to 2^40.
    const std::int64_t naxis = mandatory(header, index++, "NAXIS", 0, 999);
    for (std::int64_t n = 1; n <= naxis; ++n)
        header.axes.push_back(mandatory(header, index++, "NAXIS" + std::to_string(n), 0, std::int64_t{1} << 40));
    std::int64_t gcount = 1;
    // In an extension, PCOUNT and GCOUNT must come right after the last axis card, and GCOUNT must
    // be exactly 1.
    if (header.start != 0) {
        header.pcount = mandatory(header, index++, "PCOUNT", 0, std::int64_t{1} << 60);
        gcount = mandatory(header, index++, "GCOUNT", 1, 1);
    } else if (header.logical("GROUPS").value_or(false)) {
        refuse("random groups are not an image");
    }
    header.data_bytes = data_size(header, gcount);
}

}  // namespace

std::optional<std::int64_t> HduHeader::integer(const std::string& keyword) const {
    const HeaderCard* card = only_card(*this, keyword);
    if (card == nullptr) return std::nullopt;
    std::int64_t value = 0;
    if (!parse_integer(plain_value(card->value), value)) refuse("bad " + keyword);
    return value;
}

std::optional<double> HduHeader::real(const std::string& keyword) const {
    const HeaderCard* card = only_card(*this, keyword);
    if (card == nullptr) return std::nullopt;
    std::string text = plain_value(card->value);
    // A Fortran-style exponent is accepted: "1.5D3" reads as 1500.
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must parse, and NaN or infinity is refused.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) refuse("bad " + keyword);
    return value;
}

std::optional<std::string> HduHeader::text(const std::string& keyword) const {
    const HeaderCard* card = only_card(*this, keyword);
    if (card == nullptr) return std::nullopt;
    const std::string value = trimmed(card->value);
    // The value must start with a quote. Inside it a doubled quote stands for one, so 'O''HARA'
    // gives O'HARA.
    if (value.empty() || value[0] != '\'') refuse("bad " + keyword);
    std::string text;
    std::size_t i = 1;
    for (; i < value.size(); ++i) {
        if (value[i] != '\'') {
            text += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '\'') {
            text += '\'';
            ++i;
        } else {
            break;
        }
    }
    // The loop ran off the end without finding a closing quote.
    if (i >= value.size()) refuse("bad " + keyword);
    return trimmed(text);
}

std::optional<bool> HduHeader::logical(const std::string& keyword) const {
    const HeaderCard* card = only_card(*this, keyword);
    if (card == nullptr) return std::nullopt;
    const std::string value = plain_value(card->value);
    if (value != "T" && value != "F") refuse("bad " + keyword);
    return value == "T";
}

// Like the other lookups, this throws on a duplicate or a non-standard card rather than answering.
bool HduHeader::has(const std::string& keyword) const { return only_card(*this, keyword) != nullptr; }

HduHeader read_hdu_header(const unsigned char* bytes, std::uint64_t size, std::uint64_t start) {
    HduHeader header;
    header.start = start;
    std::uint64_t at = start;
    for (;; at += kCard) {
        // at > size is tested first so that size - at cannot wrap.
        if (at > size || size - at < kCard) refuse("truncated header");
        if (is_end(bytes + at)) break;
        header.cards.push_back(card_at(bytes + at));
    }
    // This is the end of the block holding END: with start 0, END at 1600 gives 2880, and END at
    // 2880 gives 5760.
    header.data_start = ((at - start) / kBlock + 1) * kBlock + start;
    // The block holding END must lie within the bytes; the data may extend past them.
    if (header.data_start > size) refuse("truncated header");
    read_mandatory(header);
    // The data is padded up to whole blocks; data_bytes is at most 2^62, so this cannot wrap.
    const std::uint64_t padded = (header.data_bytes + kBlock - 1) / kBlock * kBlock;
    header.next = header.data_start + padded;
    return header;
}

std::optional<std::uint64_t> complete_header_end(const unsigned char* bytes, std::uint64_t size) {
    // The scan starts at offset 0, so only the primary header is found.
    for (std::uint64_t at = 0; at + kCard <= size; at += kCard) {
        if (!is_end(bytes + at)) continue;
        // The first END decides the answer: END at 3000 needs 5760 bytes, and a shorter buffer
        // gives nullopt.
        const std::uint64_t end = (at / kBlock + 1) * kBlock;
        if (end <= size) return end;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vesquin
