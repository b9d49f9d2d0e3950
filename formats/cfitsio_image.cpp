#include "formats/cfitsio_image.h"

#include <fitsio.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vesquin {

namespace {

struct FitsCloser {
    void operator()(fitsfile* file) const {
        int status = 0;
        fits_close_file(file, &status);
    }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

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
    throw std::runtime_error(path + ": " + reason);
}

void check(int status, const std::string& path) {
    if (status != 0) fail(path, cfitsio_text(status));
}

// Moves to the first HDU with a non-empty image (a tile-compressed table counts as one).
void move_to_first_image(fitsfile* file, const std::string& path) {
    int status = 0;
    int hdus = 0;
    fits_get_num_hdus(file, &hdus, &status);
    check(status, path);
    for (int hdu = 1; hdu <= hdus; ++hdu) {
        int type = 0;
        fits_movabs_hdu(file, hdu, &type, &status);
        check(status, path);
        if (type != IMAGE_HDU && !fits_is_compressed_image(file, &status)) continue;
        int naxis = 0;
        fits_get_img_dim(file, &naxis, &status);
        check(status, path);
        if (naxis > 0) return;
    }
    fail(path, "no image in the file");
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

}  // namespace

FitsImage read_cfitsio_image(const std::string& path, const std::string& kind) {
    int status = 0;
    fitsfile* raw = nullptr;
    fits_open_diskfile(&raw, path.c_str(), READONLY, &status);
    if (status != 0) fail(path, cfitsio_text(status));
    const FitsHandle file(raw);
    move_to_first_image(file.get(), path);

    int bitpix = 0, naxis = 0;
    long axes[3] = {0, 0, 1};
    fits_get_img_param(file.get(), 3, &bitpix, &naxis, axes, &status);
    check(status, path);
    if ((naxis != 2 && naxis != 3) || axes[0] < 1 || axes[1] < 1 || axes[2] < 1 || axes[0] > INT32_MAX ||
        axes[1] > INT32_MAX)
        fail(path, "not a 2-D image or a cube of 2-D planes");
    const long planes = naxis == 3 ? axes[2] : 1;
    // Divisions, so that the product of hostile sizes cannot wrap.
    if (axes[0] > kMaxDecodedPixels / axes[1] || axes[0] * axes[1] > kMaxDecodedPixels / planes)
        fail(path, "image too large");

    const auto plane_pixels = static_cast<std::size_t>(axes[0]) * static_cast<std::size_t>(axes[1]);
    std::vector<float> values(plane_pixels, 0.0f);
    std::vector<float> plane(planes > 1 ? plane_pixels : 0);
    for (long p = 0; p < planes; ++p) {
        long first[3] = {1, 1, p + 1};
        float* target = planes > 1 ? plane.data() : values.data();
        // No null checking: BLANK pixels of integer data come out as their stored value.
        fits_read_pix(file.get(), TFLOAT, first, static_cast<LONGLONG>(plane_pixels), nullptr, target, nullptr,
                      &status);
        check(status, path);
        // Planes are summed in float, in plane order, as the mapped reader does.
        if (planes > 1)
            for (std::size_t i = 0; i < plane_pixels; ++i) values[i] += plane[i];
    }
    FitsImage image = decoded_image(static_cast<std::int32_t>(axes[0]), static_cast<std::int32_t>(axes[1]),
                                    std::move(values));
    image.cards = image_cards(file.get(), path);
    status = 0;
    const bool tiled = fits_is_compressed_image(file.get(), &status) != 0;
    image.source_kind = !kind.empty() ? kind : tiled ? "tile-compressed FITS" : "FITS with the image in an extension";
    return image;
}

}  // namespace vesquin
