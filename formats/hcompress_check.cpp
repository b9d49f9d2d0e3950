// The HCOMPRESS tile check. It follows the decoding half of cfitsio 4.2's
// fits_hdecompress.c (decode, dodecode, qtree_decode, qtree_expand, qtree_copy,
// qtree_bitins, read_bdirect, input_huffman and the bit input), which is given no length
// and trusts the sizes in the stream: the walk reads the same bits and tracks which pixels
// become non-zero, since one sign bit follows for each of them.
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/tile_streams.h"

namespace vesquin {

namespace {

struct BitInput {
    const unsigned char* bytes;
    std::uint64_t length;
    std::int64_t next = 0;  // nextchar
    unsigned buffer = 0;    // buffer2 (the decoder's int; only its low bits are ever used)
    int bits_to_go = 0;
    bool overrun = false;

    unsigned byte() {
        if (next < 0 || static_cast<std::uint64_t>(next) >= length) {
            overrun = true;
            return 0;
        }
        return bytes[next++];
    }
    int bit() {
        if (bits_to_go == 0) {
            buffer = byte();
            bits_to_go = 8;
        }
        bits_to_go -= 1;
        return static_cast<int>((buffer >> bits_to_go) & 1);
    }
    int nbits(int n) {
        if (bits_to_go < n) {
            buffer = (buffer << 8) | byte();
            bits_to_go += 8;
        }
        bits_to_go -= n;
        return static_cast<int>((buffer >> bits_to_go) & ((1u << n) - 1));
    }
    int nybble() { return nbits(4); }
    // input_nnybble: n nybbles, with the decoder's step back over a byte already held whole.
    void nybbles(int n, unsigned char* out) {
        if (n == 1) {
            out[0] = static_cast<unsigned char>(nybble());
            return;
        }
        if (bits_to_go == 8) {
            next -= 1;
            bits_to_go = 0;
        }
        const int shift1 = bits_to_go + 4, shift2 = bits_to_go;
        int k = 0;
        for (int i = 0; i < n / 2; ++i) {
            buffer = (buffer << 8) | byte();
            out[k] = static_cast<unsigned char>((buffer >> shift1) & 15);
            out[k + 1] = static_cast<unsigned char>((buffer >> shift2) & 15);
            k += 2;
        }
        if (2 * (n / 2) != n) out[n - 1] = static_cast<unsigned char>(nybble());
    }
    int huffman() {
        int c = nbits(3);
        if (c < 4) return 1 << c;
        c = bit() | (c << 1);
        switch (c) {
            case 8: return 3;
            case 9: return 5;
            case 10: return 10;
            case 11: return 12;
            case 12: return 15;
            default: break;
        }
        c = bit() | (c << 1);
        switch (c) {
            case 26: return 6;
            case 27: return 7;
            case 28: return 9;
            case 29: return 11;
            case 30: return 13;
            default: break;
        }
        c = bit() | (c << 1);
        return c == 62 ? 0 : 14;
    }
};

// qtree_copy: the 4-bit values of a ((nx+1)/2 x (ny+1)/2) spread over 2 x 2 cells of b
// (nx x ny, row length n), one bit each; a and b may be the same array.
void spread(unsigned char* a, int nx, int ny, unsigned char* b, int n) {
    const int nx2 = (nx + 1) / 2, ny2 = (ny + 1) / 2;
    int k = ny2 * (nx2 - 1) + ny2 - 1;
    for (int i = nx2 - 1; i >= 0; i--) {
        int s00 = 2 * (n * i + ny2 - 1);
        for (int j = ny2 - 1; j >= 0; j--, k--, s00 -= 2) b[s00] = a[k];
    }
    int i = 0;
    for (; i < nx - 1; i += 2) {
        const int s00 = n * i, s10 = s00 + n;
        int j = 0;
        for (; j < ny - 1; j += 2) {
            const unsigned char v = b[s00 + j];
            b[s10 + j + 1] = v & 1;
            b[s10 + j] = (v >> 1) & 1;
            b[s00 + j + 1] = (v >> 2) & 1;
            b[s00 + j] = (v >> 3) & 1;
        }
        if (j < ny) {
            b[s10 + j] = (b[s00 + j] >> 1) & 1;
            b[s00 + j] = (b[s00 + j] >> 3) & 1;
        }
    }
    if (i < nx) {
        const int s00 = n * i;
        int j = 0;
        for (; j < ny - 1; j += 2) {
            b[s00 + j + 1] = (b[s00 + j] >> 2) & 1;
            b[s00 + j] = (b[s00 + j] >> 3) & 1;
        }
        if (j < ny) b[s00 + j] = (b[s00 + j] >> 3) & 1;
    }
}

// qtree_bitins as far as it matters here: which pixels of the quadrant (nx x ny at `base`,
// row length n) get a bit set.
void mark_set(const unsigned char* a, int nx, int ny, std::vector<unsigned char>& set, std::int64_t base, int n) {
    int k = 0;
    for (int i = 0; i < nx; i += 2) {
        for (int j = 0; j < ny; j += 2, ++k) {
            const std::int64_t s00 = base + static_cast<std::int64_t>(n) * i + j;
            const unsigned v = a[k];
            if (v & 8) set[s00] = 1;
            if (j + 1 < ny && (v & 4)) set[s00 + 1] = 1;
            if (i + 1 < nx && (v & 2)) set[s00 + n] = 1;
            if (i + 1 < nx && j + 1 < ny && (v & 1)) set[s00 + n + 1] = 1;
        }
    }
}

// qtree_decode of one quadrant (nqx x nqy at `base`). False when the stream is damaged in a
// way the decoder reports (it then stops reading) or that would break it.
bool quadrant(BitInput& in, std::vector<unsigned char>& set, std::int64_t base, int n, int nqx, int nqy, int planes) {
    if (planes == 0) return true;
    // An empty quadrant with bit planes would make the decoder write into a zero-size scratch.
    if (nqx < 1 || nqy < 1) return false;
    const int nqmax = nqx > nqy ? nqx : nqy;
    int log2n = static_cast<int>(std::log(static_cast<float>(nqmax)) / std::log(2.0) + 0.5);
    if (nqmax > (1 << log2n)) log2n += 1;
    const int nqx2 = (nqx + 1) / 2, nqy2 = (nqy + 1) / 2;
    std::vector<unsigned char> scratch(static_cast<std::size_t>(nqx2) * nqy2);
    for (int bit = planes - 1; bit >= 0; bit--) {
        const int code = in.nybble();
        if (code == 0) {
            in.nybbles(nqx2 * nqy2, scratch.data());
        } else if (code != 0xF) {
            return false;
        } else {
            scratch[0] = static_cast<unsigned char>(in.huffman());
            int nx = 1, ny = 1, nfx = nqx, nfy = nqy, c = 1 << log2n;
            for (int k = 1; k < log2n; k++) {
                c >>= 1;
                nx <<= 1;
                ny <<= 1;
                if (nfx <= c) nx -= 1; else nfx -= c;
                if (nfy <= c) ny -= 1; else nfy -= c;
                spread(scratch.data(), nx, ny, scratch.data(), ny);
                for (int i = nx * ny - 1; i >= 0; i--)
                    if (scratch[i]) scratch[i] = static_cast<unsigned char>(in.huffman());
            }
        }
        if (in.overrun) return false;
        mark_set(scratch.data(), nqx, nqy, set, base, n);
    }
    return true;
}

std::uint64_t big_endian(BitInput& in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | in.byte();
    return value;
}

}  // namespace

bool hcompress_tile_fits(const unsigned char* bytes, std::uint64_t length, std::int64_t pixels, bool wide) {
    if (pixels < 2 || pixels > INT_MAX) return false;
    BitInput in{bytes, length};
    if (in.byte() != 0xDD || in.byte() != 0x99) return false;
    // readint: the first stated size is the number of rows (nx), the second their length.
    const std::int64_t nx = static_cast<std::int32_t>(static_cast<std::uint32_t>(big_endian(in, 4)));
    const std::int64_t ny = static_cast<std::int32_t>(static_cast<std::uint32_t>(big_endian(in, 4)));
    big_endian(in, 4);  // scale
    big_endian(in, 8);  // sum of all pixels
    const int planes[3] = {static_cast<int>(in.byte()), static_cast<int>(in.byte()), static_cast<int>(in.byte())};
    if (in.overrun || nx < 1 || ny < 1 || nx * ny != pixels || (nx == 1 && ny == 1)) return false;
    // More bit planes than the decoder's integers have bits: it would shift past them.
    const int max_planes = wide ? 64 : 32;
    for (int p : planes)
        if (p > max_planes) return false;
    const int rows = static_cast<int>(nx), cols = static_cast<int>(ny);
    const int nx2 = (rows + 1) / 2, ny2 = (cols + 1) / 2;
    std::vector<unsigned char> set(static_cast<std::size_t>(pixels), 0);
    in.bits_to_go = 0;
    if (!quadrant(in, set, 0, cols, nx2, ny2, planes[0]) || !quadrant(in, set, ny2, cols, nx2, cols / 2, planes[1]) ||
        !quadrant(in, set, static_cast<std::int64_t>(cols) * nx2, cols, rows / 2, ny2, planes[1]) ||
        !quadrant(in, set, static_cast<std::int64_t>(cols) * nx2 + ny2, cols, rows / 2, cols / 2, planes[2]))
        return false;
    if (in.nybble() != 0 || in.overrun) return false;
    // One sign bit for each pixel that came out non-zero.
    in.bits_to_go = 0;
    for (unsigned char s : set)
        if (s) in.bit();
    return !in.overrun;
}

}  // namespace vesquin
