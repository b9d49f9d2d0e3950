// Rice, PLIO and GZIP tiles; HCOMPRESS is in hcompress_check.cpp. The walks follow cfitsio
// 4.2's ricecomp.c (fits_rdecomp and its byte and short forms) and pliocomp.c (pl_l2pi) step
// by step; only the writes of pixel values are left out.
#include "formats/tile_streams.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

namespace vesquin {

namespace {

// Bytes read in order, failing instead of reading past the end.
struct ByteReader {
    const unsigned char* bytes;
    std::uint64_t length;
    std::uint64_t at = 0;

    bool next(unsigned& value) {
        if (at >= length) return false;
        value = bytes[at++];
        return true;
    }
};

// One Rice tile of pixels `raw_bytes` wide: the first pixel stored raw, then blocks, each
// starting with an FS code of fs_bits: all-equal (fs < 0), raw values (fs = fs_max) or Rice
// codes of fs low bits.
bool rice_walk(ByteReader in, std::int64_t pixels, int block_size, int raw_bytes, int fs_bits, int fs_max) {
    if (in.length < static_cast<std::uint64_t>(raw_bytes)) return false;
    in.at = static_cast<std::uint64_t>(raw_bytes);
    const int raw_bits = 1 << fs_bits;
    unsigned b = 0, v = 0;
    if (!in.next(b)) return false;
    int nbits = 8;
    for (std::int64_t i = 0; i < pixels;) {
        nbits -= fs_bits;
        while (nbits < 0) {
            if (!in.next(v)) return false;
            b = (b << 8) | v;
            nbits += 8;
        }
        const int fs = static_cast<int>(b >> nbits) - 1;
        b &= (1u << nbits) - 1;
        const std::int64_t end = std::min<std::int64_t>(i + block_size, pixels);
        if (fs > fs_max) return false;  // no encoder writes it; the decoder would shift too far
        if (fs < 0) {
            i = end;
        } else if (fs == fs_max) {
            for (; i < end; ++i) {
                int k = raw_bits - nbits;
                for (k -= 8; k >= 0; k -= 8)
                    if (!in.next(b)) return false;
                if (nbits > 0) {
                    if (!in.next(b)) return false;
                    b &= (1u << nbits) - 1;
                } else {
                    b = 0;
                }
            }
        } else {
            for (; i < end; ++i) {
                while (b == 0) {
                    nbits += 8;
                    if (!in.next(b)) return false;
                }
                const int nzero = nbits - std::bit_width(b);
                nbits -= nzero + 1;
                b ^= 1u << nbits;
                nbits -= fs;
                while (nbits < 0) {
                    if (!in.next(v)) return false;
                    b = (b << 8) | v;
                    nbits += 8;
                }
                b &= (1u << nbits) - 1;
            }
        }
    }
    return true;
}

// A big-endian 16-bit word of the line list, 1-based as pl_l2pi indexes it.
bool plio_word(const unsigned char* words, std::uint64_t count, std::int64_t index, int& value) {
    if (index < 1 || static_cast<std::uint64_t>(index) > count) return false;
    const unsigned char* w = words + 2 * (index - 1);
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>((w[0] << 8) | w[1]));
    return true;
}

}  // namespace

bool rice_tile_fits(const unsigned char* bytes, std::uint64_t length, std::int64_t pixels, int block_size,
                    int bytes_per_pixel) {
    // cfitsio passes the length and the pixel count as int.
    if (pixels < 1 || pixels > INT_MAX || length > INT_MAX || block_size < 1 || block_size > 65536) return false;
    const ByteReader in{bytes, length};
    switch (bytes_per_pixel) {
        case 1: return rice_walk(in, pixels, block_size, 1, 3, 6);
        case 2: return rice_walk(in, pixels, block_size, 2, 4, 14);
        case 4:
        case 8: return rice_walk(in, pixels, block_size, 4, 5, 25);
        default: return false;
    }
}

bool plio_tile_fits(const unsigned char* words, std::uint64_t count, std::int64_t pixels) {
    if (pixels < 1 || pixels > INT_MAX) return false;
    int w2 = 0, w3 = 0, w4 = 0, w5 = 0;
    if (!plio_word(words, count, 3, w3)) return false;
    std::int64_t length = w3, first = 4;
    if (w3 <= 0) {
        if (!plio_word(words, count, 2, w2) || !plio_word(words, count, 4, w4) || !plio_word(words, count, 5, w5))
            return false;
        length = static_cast<std::int64_t>(w5) * 32768 + w4;
        first = w2 + 1;
    }
    // An empty list leaves the tile's pixels unwritten: refused rather than read as garbage.
    if (length <= 0) return false;
    const std::int64_t last_pixel = pixels;  // xs = 1, xe = npix
    std::int64_t x1 = 1, op = 1;
    bool skip = false;
    for (std::int64_t ip = first; ip <= length; ++ip) {
        if (skip) {
            skip = false;
            continue;
        }
        int word = 0;
        if (!plio_word(words, count, ip, word)) return false;
        const int opcode = word / 4096;  // truncates toward zero, as the C original does
        const int data = word & 4095;
        switch (opcode) {
            case 0:
            case 4:
            case 5: {
                const std::int64_t x2 = x1 + data - 1;
                const std::int64_t i1 = std::max<std::int64_t>(x1, 1), i2 = std::min(x2, last_pixel);
                const std::int64_t np = i2 - i1 + 1;
                if (np > 0) {
                    const std::int64_t top = op + np - 1;
                    if (op < 1 || top > pixels) return false;
                    op = top + 1;
                }
                x1 = x2 + 1;
                break;
            }
            case 1:
                if (!plio_word(words, count, ip + 1, word)) return false;
                skip = true;
                break;
            case 6:
            case 7:
                if (x1 >= 1 && x1 <= last_pixel) {
                    if (op < 1 || op > pixels) return false;
                    ++op;
                }
                ++x1;
                break;
            default: break;  // 2, 3 change the value only; anything else is ignored
        }
        if (x1 > last_pixel) break;
    }
    return true;
}

std::int64_t gzip_tile_size(const unsigned char* bytes, std::uint64_t length, std::uint64_t max_bytes) {
    if (length > UINT_MAX) return -1;
    z_stream stream{};
    // 15 + 16: gzip framing only, as cfitsio asks for.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return -1;
    stream.next_in = const_cast<unsigned char*>(bytes);
    stream.avail_in = static_cast<uInt>(length);
    std::vector<unsigned char> scratch(65536);
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = scratch.data();
        stream.avail_out = static_cast<uInt>(scratch.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > max_bytes) result = Z_DATA_ERROR;
        // No progress with input left or none left before the end: the data end early.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)) break;
    }
    const std::int64_t size = result == Z_STREAM_END ? static_cast<std::int64_t>(stream.total_out) : -1;
    inflateEnd(&stream);
    return size;
}

}  // namespace vesquin
