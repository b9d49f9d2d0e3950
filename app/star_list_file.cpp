#include "app/star_list_file.h"

#include <cmath>

#include "platform/files.h"
#include "platform/open_file.h"

namespace vesquin {

StarList read_star_list(std::FILE* in, std::size_t max_stars) {
    StarList stars;
    double x = 0.0;
    double y = 0.0;
    while (stars.size() < max_stars && std::fscanf(in, "%lf,%lf", &x, &y) == 2) {
        if (!std::isfinite(x) || !std::isfinite(y)) break;
        stars.add(x, y, 0);
    }
    return stars;
}

bool read_star_list_file(const std::string& path, StarList& stars, std::size_t max_stars) {
    if (!file_status(path).is_regular) return false;
    std::FILE* in = open_file(path, "r");
    if (in == nullptr) return false;
    stars = read_star_list(in, max_stars);
    std::fclose(in);
    return true;
}

bool write_star_list_file(const std::string& path, const StarList& stars) {
    std::FILE* out = open_file(path, "w");
    if (out == nullptr) return false;
    bool written = true;
    for (std::size_t i = 0; i < stars.size() && written; ++i)
        written = std::fprintf(out, "%.17g,%.17g,%d\n", stars.x[i], stars.y[i], static_cast<int>(stars.blob[i])) > 0;
    written = std::fclose(out) == 0 && written;
    // A full disk must not leave a list that looks complete but is cut short. Only a
    // regular file is removed: a path such as /dev/stdout is left alone.
    if (!written && file_status(path).is_regular) remove_file(path);
    return written;
}

}  // namespace vesquin
