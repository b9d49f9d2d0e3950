// Little-endian loads and stores for the packed catalogue files, independent of the
// host's byte order and of alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace vesquin {

inline std::uint64_t load_le(const unsigned char* p, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline std::uint16_t load_u16(const unsigned char* p) { return static_cast<std::uint16_t>(load_le(p, 2)); }
inline std::uint32_t load_u32(const unsigned char* p) { return static_cast<std::uint32_t>(load_le(p, 4)); }
inline std::uint64_t load_u64(const unsigned char* p) { return load_le(p, 8); }
inline double load_f64(const unsigned char* p) {
    const std::uint64_t bits = load_u64(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

inline void store_le(unsigned char* p, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store_f64(unsigned char* p, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    store_le(p, bits, 8);
}

}  // namespace vesquin
