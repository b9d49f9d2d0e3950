// Little-endian loads and stores for the packed catalogue files, independent of the
// host's byte order and of alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vesquin {

inline std::uint64_t load_le(const unsigned char* p, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// One unaligned load on little-endian hosts (the lookups decode millions of records).
template <typename T>
inline T load_native_le(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return static_cast<T>(load_le(p, sizeof(T)));
    }
}
inline std::uint16_t load_u16(const unsigned char* p) { return load_native_le<std::uint16_t>(p); }
inline std::uint32_t load_u32(const unsigned char* p) { return load_native_le<std::uint32_t>(p); }
inline std::uint64_t load_u64(const unsigned char* p) { return load_native_le<std::uint64_t>(p); }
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
