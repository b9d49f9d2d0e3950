#include "formats/cfitsio_image.h"

#include <fitsio.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "formats/fits_hdus.h"
#include "formats/gzip_file.h"
#include "formats/reader_text.h"
#include "formats/tile_compressed.h"
#include "platform/open_file.h"

namespace vesquin {

namespace {

struct FitsCloser {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// cfitsio's short text for a status, and the first message of its stack when there is one
// (it names what was being read).
std::string cfitsio_text(int status) {
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    std::string message = text;
    char detail[FLEN_ERRMSG] = {};
    if (fits_read_errmsg(detail) && detail[0] != '\0') message += std::string(" (") + detail + ")";
    fits_clear_errmsg();
    return message;
}

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error(path + ": " + reader_reason(reason, path));
}

void check(int status, const std::string& path) {
    if (status != 0) fail(path, cfitsio_text(status));
}

// The whole file, read once: the checks and cfitsio then see the same bytes. Sized by the
// file's status; a file that grows meanwhile is read to its end all the same.
std::vector<unsigned char> whole_file(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> in(open_file(path, "rb"));
    if (!in) throw std::runtime_error("cannot open " + path);
    struct stat st{};
    const auto expected = ::fstat(fileno(in.get()), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    std::vector<unsigned char> bytes(expected);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
    bytes.resize(got);
    unsigned char more[65536];
    while (got == expected && (got = std::fread(more, 1, sizeof more, in.get())) > 0) bytes.insert(bytes.end(), more, more + got);
    if (std::ferror(in.get())) fail(path, "read error");
    return bytes;
}

// The file unfolded, at most as large as the largest image the limit allows in the widest
// pixel type. When the primary unit holds the image, its size is checked as soon as its
// header has arrived and nothing past its data is kept.
std::vector<unsigned char> unfolded_file(const std::string& path, std::uint64_t file_bytes, PixelLimit limit) {
    const auto allowed = static_cast<std::uint64_t>(allowed_pixels(limit, file_bytes));
    const std::uint64_t max_bytes =
        allowed > (std::numeric_limits<std::uint64_t>::max() >> 4) ? std::numeric_limits<std::uint64_t>::max()
                                                                    : allowed * 8 + (std::uint64_t{1} << 20);
    bool checked = false;
    std::uint64_t keep = max_bytes;
    const auto needed = [&](const std::vector<unsigned char>& so_far) -> std::uint64_t {
        if (checked || !complete_header_end(so_far.data(), so_far.size())) return keep;
        checked = true;
        const HduHeader primary = read_hdu_header(so_far.data(), so_far.size(), 0);
        if (primary.axes.size() < 2) return keep;  // the image, if any, is in an extension
        const std::int64_t planes = primary.axes.size() == 3 ? primary.axes[2] : 1;
        const std::string refusal = pixel_count_refusal(primary.axes[0], primary.axes[1], planes, file_bytes, limit);
        if (!refusal.empty()) throw std::runtime_error(refusal);
        keep = primary.data_start + primary.data_bytes;
        return keep;
    };
    return gunzip_file(path, max_bytes, needed);
}

// The first unit holding an image, as cfitsio numbers units (from 1).
struct ImageUnit {
    int number = 0;
    bool compressed = false;
    std::vector<std::int64_t> axes;
};

// Walks the units to the first image or tile-compressed image, checking each; throws the
// reason without the path.
ImageUnit find_image_unit(const std::vector<unsigned char>& bytes) {
    std::uint64_t at = 0;
    for (int number = 1; at < bytes.size(); ++number) {
        const HduHeader unit = read_hdu_header(bytes.data(), bytes.size(), at);
        if ((unit.xtension.empty() || unit.xtension == "IMAGE") && !unit.axes.empty()) {
            if (unit.data_start + unit.data_bytes > bytes.size()) throw std::runtime_error("truncated data");
            return {number, false, unit.axes};
        }
        if (unit.xtension == "BINTABLE" && unit.logical("ZIMAGE").value_or(false))
            return {number, true, check_compressed_image(bytes.data(), bytes.size(), unit).axes};
        at = unit.next;
    }
    throw std::runtime_error("no image in the file");
}

bool is_structural(const char* card) {
    static const char* const keywords[] = {"SIMPLE", "XTENSION", "BITPIX", "NAXIS", "PCOUNT", "GCOUNT",
                                           "EXTEND", "BZERO",    "BSCALE", "BLANK", "END"};
    std::string keyword(card, strnlen(card, 8));
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    for (const char* k : keywords)
        if (keyword == k) return true;
    return keyword.rfind("NAXIS", 0) == 0;
}

// The current HDU's header as an image header: a compressed image's table header is first
// uncompressed into a scratch file in memory.
FitsHeader image_cards(fitsfile* file, const std::string& path) {
    int status = 0;
    FitsHandle scratch;
    fitsfile* source = file;
    if (fits_is_compressed_image(file, &status)) {
        fitsfile* raw = nullptr;
        fits_create_file(&raw, "mem://", &status);
        check(status, path);
        scratch.reset(raw);
        fits_img_decompress_header(file, raw, &status);
        check(status, path);
        source = raw;
    }
    int count = 0;
    fits_get_hdrspace(source, &count, nullptr, &status);
    check(status, path);
    FitsHeader cards;
    for (int k = 1; k <= count; ++k) {
        char card[FLEN_CARD] = {};
        fits_read_record(source, k, card, &status);
        check(status, path);
        if (is_structural(card)) continue;
        std::string padded(card);
        padded.resize(80, ' ');
        cards.push_back(padded);
    }
    return cards;
}

// Decodes the checked unit from the bytes: planes summed in float, in plane order, as the
// mapped reader does. No null checking: BLANK pixels of integer data keep their value.
std::vector<float> decoded_pixels(fitsfile* file, const ImageUnit& unit, const std::string& path) {
    int status = 0, bitpix = 0, naxis = 0;
    long axes[3] = {0, 0, 1};
    fits_get_img_param(file, 3, &bitpix, &naxis, axes, &status);
    check(status, path);
    // cfitsio must see the image the checks saw.
    if (naxis != static_cast<int>(unit.axes.size()))
        fail(path, "cfitsio reads another image than the one checked");
    for (int i = 0; i < naxis; ++i)
        if (axes[i] != unit.axes[static_cast<std::size_t>(i)]) fail(path, "cfitsio reads another image than the one checked");
    const long planes = naxis == 3 ? axes[2] : 1;
    const std::int64_t plane_pixels = static_cast<std::int64_t>(axes[0]) * axes[1];
    std::vector<float> values = allocate_pixels(path, plane_pixels);
    std::vector<float> plane = allocate_pixels(path, planes > 1 ? plane_pixels : 0);
    for (long p = 0; p < planes; ++p) {
        long first[3] = {1, 1, p + 1};
        float* target = planes > 1 ? plane.data() : values.data();
        fits_read_pix(file, TFLOAT, first, static_cast<LONGLONG>(plane_pixels), nullptr, target, nullptr, &status);
        check(status, path);
        if (planes > 1)
            for (std::size_t i = 0; i < plane.size(); ++i) values[i] += plane[i];
    }
    return values;
}

}  // namespace

FitsImage read_cfitsio_image(const std::string& path, bool gzip, PixelLimit limit) {
    struct stat st{};
    const std::uint64_t file_bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::vector<unsigned char> bytes;
    ImageUnit unit;
    try {
        bytes = gzip ? unfolded_file(path, file_bytes, limit) : whole_file(path);
        unit = find_image_unit(bytes);
    } catch (const std::runtime_error& e) {
        const std::string reason = e.what();
        if (reason.rfind("cannot open ", 0) == 0) throw;
        fail(path, reason);
    }
    const std::size_t n = unit.axes.size();
    if ((n != 2 && n != 3) || unit.axes[0] < 1 || unit.axes[1] < 1 || (n == 3 && unit.axes[2] < 1) ||
        unit.axes[0] > INT32_MAX || unit.axes[1] > INT32_MAX)
        fail(path, "not a 2-D image or a cube of 2-D planes");
    check_pixel_count(path, unit.axes[0], unit.axes[1], n == 3 ? unit.axes[2] : 1, file_bytes, limit);

    // cfitsio's memory driver reads whole 2880-byte blocks; the checks made sure that the data
    // end before the padding.
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);
    int status = 0;
    fitsfile* raw = nullptr;
    void* memory = bytes.data();
    std::size_t memory_size = bytes.size();
    fits_open_memfile(&raw, "image", READONLY, &memory, &memory_size, 0, nullptr, &status);
    check(status, path);
    const FitsHandle file(raw);
    fits_movabs_hdu(file.get(), unit.number, nullptr, &status);
    check(status, path);
    FitsImage image = decoded_image(static_cast<std::int32_t>(unit.axes[0]), static_cast<std::int32_t>(unit.axes[1]),
                                    decoded_pixels(file.get(), unit, path));
    image.cards = image_cards(file.get(), path);
    image.source_kind = gzip ? "gzip-compressed FITS"
                        : unit.compressed ? "tile-compressed FITS"
                                          : "FITS with the image in an extension";
    return image;
}

}  // namespace vesquin
