#include "app/star_list_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "formats/image_kind.h"
#include "formats/star_table.h"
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

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The fields of a line, split at commas and blanks.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool comma_before = false;
    for (const char c : line) {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            // An empty field between two commas still counts as a field.
            if (!field.empty() || (c == ',' && comma_before)) fields.push_back(field);
            if (c == ',') comma_before = true;
            else if (!field.empty()) comma_before = false;
            field.clear();
        } else {
            field += c;
            comma_before = false;
        }
    }
    if (!field.empty()) fields.push_back(field);
    return fields;
}

bool number_of(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// The first line holds exactly two comma-separated numbers: the plain list.
bool plain_pair(const std::string& line) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || line.find(',', comma + 1) != std::string::npos) return false;
    const std::vector<std::string> f = fields_of(line);
    double v = 0.0;
    return f.size() == 2 && number_of(f[0], v) && number_of(f[1], v);
}

// The columns of a table, from its names (-1: absent).
struct Columns {
    int x = 0, y = 1, flux = -1, mag = -1;
    bool one_based = false;  // SExtractor's *_IMAGE positions
};

int find_name(const std::vector<std::string>& names, std::initializer_list<const char*> wanted) {
    for (const char* w : wanted)
        for (std::size_t i = 0; i < names.size(); ++i)
            if (lower(names[i]) == w) return static_cast<int>(i);
    return -1;
}

Columns columns_of(const std::vector<std::string>& names) {
    Columns c;
    const int x = find_name(names, {"x", "x_image", "xwin_image", "xcentroid", "x_centroid", "xpos"});
    const int y = find_name(names, {"y", "y_image", "ywin_image", "ycentroid", "y_centroid", "ypos"});
    if (x >= 0 && y >= 0) {
        c.x = x;
        c.y = y;
        c.one_based = lower(names[x]).find("_image") != std::string::npos;
    }
    c.flux = find_name(names, {"flux", "flux_auto", "flux_best", "flux_iso", "flux_aper", "sum", "counts"});
    c.mag = find_name(names, {"mag", "mag_auto", "mag_best", "mag_iso", "mag_aper", "magnitude"});
    return c;
}

// The text table; returns "" or the error line.
std::string read_star_text_table(std::FILE* in, const std::string& path, std::size_t max_stars, StarList& stars) {
    std::vector<std::string> names;     // from SExtractor comments or a heading
    bool data_started = false;
    Columns c;
    std::vector<double> xs, ys, keys;  // key: brightness order, smaller first
    char buffer[4096];
    std::string line;
    long number = 0;
    while (std::fgets(buffer, sizeof buffer, in)) {
        line = buffer;
        while (!line.empty() && line.back() != '\n' && std::fgets(buffer, sizeof buffer, in)) line += buffer;
        ++number;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        std::vector<std::string> f = fields_of(line);
        if (f.empty()) continue;
        if (f[0][0] == '#') {
            // "# 2 X_IMAGE  Object position along x [pixel]"
            if (f[0] == "#" && f.size() >= 3 && !data_started) {
                double column = 0.0;
                if (number_of(f[1], column) && column >= 1 && column <= 1000) {
                    const auto k = static_cast<std::size_t>(column) - 1;
                    if (names.size() <= k) names.resize(k + 1);
                    names[k] = f[2];
                }
            }
            continue;
        }
        double v = 0.0;
        if (!data_started && !number_of(f[0], v)) {
            names = f;  // a heading line
            continue;
        }
        if (!data_started) {
            c = columns_of(names);
            data_started = true;
        }
        double x = 0.0, y = 0.0, key = 0.0;
        const int needed = std::max({c.x, c.y, c.flux, c.mag});
        if (static_cast<int>(f.size()) <= needed || !number_of(f[c.x], x) || !number_of(f[c.y], y) ||
            (c.flux >= 0 && !number_of(f[c.flux], key)) || (c.flux < 0 && c.mag >= 0 && !number_of(f[c.mag], key)))
            return path + ":" + std::to_string(number) + ": not a star (numbers in columns " + std::to_string(c.x + 1) +
                   " and " + std::to_string(c.y + 1) + " expected): " + line.substr(0, 80) + "\n";
        if (c.one_based) {
            x -= 1.0;
            y -= 1.0;
        }
        xs.push_back(x);
        ys.push_back(y);
        keys.push_back(c.flux >= 0 ? -key : key);
    }
    std::vector<std::size_t> order(xs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (c.flux >= 0 || c.mag >= 0)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    stars = StarList{};
    for (std::size_t i = 0; i < order.size() && stars.size() < max_stars; ++i) stars.add(xs[order[i]], ys[order[i]], 0);
    return {};
}

}  // namespace

std::string read_star_input(const std::string& path, std::size_t max_stars, StarList& stars, std::int32_t& width,
                            std::int32_t& height) {
    if (!file_status(path).is_regular) return "cannot open " + path + "\n";
    if (sniff_image_kind(path) == ImageKind::fits) {
        try {
            StarTable table = read_star_table(path);
            std::vector<std::size_t> order(table.x.size());
            std::iota(order.begin(), order.end(), std::size_t{0});
            if (!table.flux.empty())
                std::stable_sort(order.begin(), order.end(),
                                 [&](std::size_t a, std::size_t b) { return table.flux[a] > table.flux[b]; });
            stars = StarList{};
            for (std::size_t i = 0; i < order.size() && stars.size() < max_stars; ++i)
                stars.add(table.x[order[i]], table.y[order[i]], 0);
            if (table.width > 0) width = table.width;
            if (table.height > 0) height = table.height;
            return {};
        } catch (const std::exception& e) {
            return std::string("Error reading star list: ") + e.what() + "\n";
        }
    }
    std::FILE* in = open_file(path, "r");
    if (in == nullptr) return "cannot open " + path + "\n";
    char first[4096] = {};
    std::string head;
    while (head.empty() || head.find_first_not_of(" \t\r\n") == std::string::npos) {
        if (!std::fgets(first, sizeof first, in)) break;
        head = first;
    }
    std::rewind(in);
    std::string error;
    if (head.empty() || plain_pair(head)) stars = read_star_list(in, max_stars);
    else error = read_star_text_table(in, path, max_stars, stars);
    std::fclose(in);
    return error;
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
