/*
 * Tells a file's image kind from its leading bytes, and checks whether a mapped FITS file keeps
 * its image outside the primary header. sniff_image_kind reads at most nine bytes and tries the
 * signatures in a fixed order. primary_hdu_is_empty walks 80-byte header cards until it reaches
 * END.
 */
#include "formats/image_kind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/open_file.h"

namespace vesquin {

ImageKind sniff_image_kind(const std::string& path) {
    unsigned char head[9] = {};
    // Only a regular file is read: a FIFO would block here, before the reader refuses it.
    if (!file_status(path).is_regular) return ImageKind::other;
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr) return ImageKind::other;
    // A short file gives got below nine. Each test below requires only its own signature length,
    // so a three-byte file can still match the three-byte signature.
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got >= 9 && std::memcmp(head, "SIMPLE  =", 9) == 0) return ImageKind::fits;
    if (got >= 2 && head[0] == 0x1F && head[1] == 0x8B) return ImageKind::gzip;
    if (got >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) return ImageKind::tiff;
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageKind::png;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ImageKind::jpeg;
    return ImageKind::other;
}

bool primary_hdu_is_empty(const unsigned char* bytes, unsigned long long size) {
    constexpr unsigned long long card = 80, block = 2880;
    long naxis = -1;
    for (unsigned long long at = 0; at + card <= size; at += card) {
        const char* text = reinterpret_cast<const char*>(bytes + at);
        if (std::memcmp(text, "END     ", 8) == 0) {
            // Data begin at the next 2880-byte block after the END card. For example, END at
            // offset 3200 lies in block 1, so the data would start at 5760, and any bytes beyond
            // that belong to a following unit.
            const unsigned long long data = (at / block + 1) * block;
            return naxis == 0 && data < size;
        }
        if (std::memcmp(text, "NAXIS   =", 9) == 0) {
            // The value field of a fixed-format integer card; anything else is not 0.
            char value[71] = {};
            std::memcpy(value, text + 10, 70);
            char* end = nullptr;
            const long parsed = std::strtol(value, &end, 10);
            // A value that does not parse leaves naxis at -1, so the header is not reported empty.
            // A later NAXIS card replaces an earlier one.
            naxis = end != value ? parsed : -1;
        }
    }
    // No END card was found within size bytes, so the header is incomplete.
    return false;
}

}  // namespace vesquin
