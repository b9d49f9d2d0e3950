#include "fits/fits_image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace vesquin {

namespace {

constexpr std::uint64_t card_bytes = 80;
constexpr std::uint64_t block_bytes = 2880;  // 36 cards

// The recognised keywords, with the defaults they have before the scan.
struct HeaderValues {
    std::int32_t bitpix = 0;
    std::int32_t naxis = -1;
    std::int32_t naxis1 = 0;
    std::int32_t naxis2 = 0;
    std::int32_t naxis3 = 1;
    double bzero = 0.0;
    double bscale = 1.0;
};

// Where the header ends: the card index of END and the data offset, or not found when a
// card (of the header or of the rest of END's block) would run past the end of the file.
struct HeaderExtent {
    bool complete = false;
    std::uint64_t cards = 0;  // cards before END, or cards that fit when not complete
    std::uint64_t data_offset = 0;
};

std::string keyword_of(const unsigned char* card) {
    std::size_t length = 8;
    while (length > 0 && card[length - 1] == ' ') --length;
    return std::string(reinterpret_cast<const char*>(card), length);
}

bool is_end_card(const unsigned char* card) {
    return std::memcmp(card, "END     ", 8) == 0;
}

// First pass: find END without storing anything, so that a large file without END costs
// no memory before it is rejected.
HeaderExtent find_header_end(const unsigned char* bytes, std::uint64_t size) {
    HeaderExtent extent;
    const std::uint64_t fitting = size / card_bytes;
    for (std::uint64_t k = 0; k < fitting; ++k) {
        if (is_end_card(bytes + k * card_bytes)) {
            const std::uint64_t block_end = (k * card_bytes / block_bytes + 1) * block_bytes;
            extent.cards = k;
            extent.complete = block_end <= size;  // the rest of END's block must be there too
            extent.data_offset = block_end;
            return extent;
        }
    }
    extent.cards = fitting;
    return extent;
}

// An integer keyword: the value truncated toward zero; values beyond int32 are unparsable.
bool to_int32(double value, std::int32_t& result) {
    const double whole = std::trunc(value);
    if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) return false;
    result = static_cast<std::int32_t>(whole);
    return true;
}

// Interprets one card if it is a valued card of a recognised keyword.
void parse_card(const unsigned char* card, const std::string& path, HeaderValues& values) {
    if (card[8] != '=') return;
    const std::string keyword = keyword_of(card);
    std::int32_t* integer = nullptr;
    double* real = nullptr;
    if (keyword == "BITPIX") integer = &values.bitpix;
    else if (keyword == "NAXIS") integer = &values.naxis;
    else if (keyword == "NAXIS1") integer = &values.naxis1;
    else if (keyword == "NAXIS2") integer = &values.naxis2;
    else if (keyword == "NAXIS3") integer = &values.naxis3;
    else if (keyword == "BZERO") real = &values.bzero;
    else if (keyword == "BSCALE") real = &values.bscale;
    else return;
    const std::string text(reinterpret_cast<const char*>(card) + 10, card_bytes - 10);
    double value = 0.0;
    bool ok = parse_fits_number(text, value);
    if (ok && integer != nullptr) ok = to_int32(value, *integer);
    if (ok && real != nullptr) *real = value;
    if (!ok) throw std::runtime_error(path + ": bad " + keyword);
}

// Checks the dimensions, BITPIX and the data size, in this order, and fills the pixels.
void validate(const HeaderValues& v, std::uint64_t size, std::uint64_t data_offset, const std::string& path,
              FitsPixels& pixels) {
    if ((v.naxis != 2 && v.naxis != 3) || v.naxis1 < 1 || v.naxis2 < 1 || v.naxis3 < 1)
        throw std::runtime_error(path + ": not a 2-D image or a cube of 2-D planes");
    if (v.bitpix != 8 && v.bitpix != 16 && v.bitpix != 32 && v.bitpix != -32 && v.bitpix != -64)
        throw std::runtime_error(path + ": unsupported BITPIX");
    pixels.planes = v.naxis == 3 ? v.naxis3 : 1;
    pixels.bytes_per_pixel = std::abs(v.bitpix) / 8;
    // bytes per pixel x planes x NAXIS1 x NAXIS2 reaches 2^96: compare by division so that
    // nothing wraps. Both factors below fit 64 bits (at most 2^34 and 2^62).
    const std::uint64_t per_pixel =
        static_cast<std::uint64_t>(pixels.bytes_per_pixel) * static_cast<std::uint64_t>(pixels.planes);
    const std::uint64_t plane_pixels = static_cast<std::uint64_t>(v.naxis1) * static_cast<std::uint64_t>(v.naxis2);
    const std::uint64_t remaining = size - data_offset;
    if (plane_pixels > remaining / per_pixel) throw std::runtime_error(path + ": truncated data");
    pixels.bitpix = v.bitpix;
    pixels.bzero = v.bzero;
    pixels.bscale = v.bscale;
    pixels.plane_pixels = static_cast<std::int64_t>(plane_pixels);
}

std::uint64_t load_big_endian(const unsigned char* p, int bytes) {
    std::uint64_t word = 0;
    for (int i = 0; i < bytes; ++i) word = (word << 8) | p[i];
    return word;
}

// The stored number of one element, before BZERO and BSCALE.
double raw_value(const unsigned char* p, std::int32_t bitpix) {
    switch (bitpix) {
        case 16: return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
        case 8: return p[0];
        case 32: return static_cast<std::int32_t>(static_cast<std::uint32_t>(load_big_endian(p, 4)));
        case -32: {
            const auto bits = static_cast<std::uint32_t>(load_big_endian(p, 4));
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        default: {  // -64
            const std::uint64_t bits = load_big_endian(p, 8);
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
    }
}

}  // namespace

float FitsPixels::pixel_value(std::int64_t index) const {
    // The common camera case first: one plane of 16-bit integers, loaded directly.
    if (bitpix == 16 && planes == 1) {
        const unsigned char* p = data + 2 * static_cast<std::size_t>(index);
        const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
        return 0.0f + static_cast<float>(bzero + bscale * raw);  // the sum over one plane
    }
    if (bitpix == 0) return decoded[static_cast<std::size_t>(index)];
    const auto bytes = static_cast<std::size_t>(bytes_per_pixel);
    std::size_t element = static_cast<std::size_t>(index);
    float sum = 0.0f;
    for (std::int32_t plane = 0; plane < planes; ++plane, element += static_cast<std::size_t>(plane_pixels))
        sum += static_cast<float>(bzero + bscale * raw_value(data + element * bytes, bitpix));
    return sum;
}

void FitsPixels::values(std::int64_t first, std::int64_t count, float* out) const {
    if (bitpix == 16 && planes == 1) {
        const unsigned char* p = data + 2 * static_cast<std::size_t>(first);
        const double zero = bzero;
        const double scale = bscale;
        for (std::int64_t i = 0; i < count; ++i) {
            const unsigned char* e = p + 2 * i;
            const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>((e[0] << 8) | e[1]));
            out[i] = 0.0f + static_cast<float>(zero + scale * raw);  // as pixel_value
        }
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) out[i] = pixel_value(first + i);
}

FitsImage parse_fits_image(const unsigned char* bytes, std::uint64_t size, const std::string& path) {
    const HeaderExtent extent = find_header_end(bytes, size);
    // A bad value before the point where the header breaks off is reported first, as a
    // scan that reads card after card would.
    HeaderValues values;
    for (std::uint64_t k = 0; k < extent.cards; ++k) parse_card(bytes + k * card_bytes, path, values);
    if (!extent.complete) throw std::runtime_error(path + ": truncated header");

    FitsImage image;
    validate(values, size, extent.data_offset, path, image.pixels);
    image.cards.reserve(static_cast<std::size_t>(extent.cards));
    for (std::uint64_t k = 0; k < extent.cards; ++k)
        image.cards.emplace_back(reinterpret_cast<const char*>(bytes + k * card_bytes), card_bytes);
    image.width = values.naxis1;
    image.height = values.naxis2;
    image.pixels.view = bytes;
    image.pixels.file_size = size;
    image.pixels.data = bytes + extent.data_offset;
    return image;
}

FitsImage decoded_image(std::int32_t width, std::int32_t height, std::vector<float> values) {
    FitsImage image;
    image.width = width;
    image.height = height;
    image.pixels.planes = 1;
    image.pixels.plane_pixels = static_cast<std::int64_t>(width) * height;
    image.pixels.decoded = std::move(values);
    return image;
}

FitsImage read_fits_image(const std::string& path) {
    MappedFile file = MappedFile::open(path);
    std::optional<FitsImage> parsed;
    try {
        parsed.emplace(parse_fits_image(file.data(), file.size(), path));
    } catch (const std::runtime_error&) {
        // A header read as zeros because the file was cut meanwhile is no bad header.
        if (file.cut_short()) throw std::runtime_error(path + ": " + kFileShrankText);
        throw;
    }
    if (file.cut_short()) throw std::runtime_error(path + ": " + kFileShrankText);
    FitsImage image = std::move(*parsed);
    // Moving the mapping keeps its address, so view and data stay valid.
    image.pixels.file = std::move(file);
    return image;
}

bool parse_fits_number(const std::string& text, double& value) {
    std::string number = text.substr(0, text.find('/'));
    for (char& c : number)
        if (c == 'D' || c == 'd') c = 'E';
    const char* start = number.c_str();
    char* end = nullptr;
    const double parsed = std::strtod(start, &end);
    if (end == start || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace vesquin
