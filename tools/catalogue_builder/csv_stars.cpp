#include "tools/catalogue_builder/csv_stars.h"

#include <sys/stat.h>
#include <zlib.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace vesquin {

const char* const csv_field_names[5] = {"ra", "dec", "pmra", "pmdec", "mag"};

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Whole field as a finite double; false for empty text, trailing characters or inf/nan.
bool parse_number(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

// Reads a gzip or plain file line by line (zlib passes plain text through unchanged).
struct LineReader {
    gzFile file = nullptr;
    std::uint64_t size = 0;
    std::string buffer;
    std::size_t pos = 0;
    bool eof = false;
    explicit LineReader(const std::string& path) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("cannot open " + path);
        size = static_cast<std::uint64_t>(st.st_size);
        file = gzopen(path.c_str(), "rb");
        if (file == nullptr) throw std::runtime_error("cannot open " + path);
        gzbuffer(file, 1 << 20);
    }
    ~LineReader() {
        if (file) gzclose(file);
    }
    double fraction() const { return size ? std::min(1.0, static_cast<double>(gzoffset(file)) / size) : 1.0; }
    // False at the end of the file; throws on a read error (a truncated gzip stream too).
    bool next(std::string& line, const std::string& path) {
        for (;;) {
            const std::size_t nl = buffer.find('\n', pos);
            if (nl != std::string::npos) {
                line.assign(buffer, pos, nl - pos);
                pos = nl + 1;
                return true;
            }
            if (eof) {
                if (pos >= buffer.size()) return false;
                line.assign(buffer, pos, std::string::npos);
                pos = buffer.size();
                return true;
            }
            buffer.erase(0, pos);
            pos = 0;
            if (buffer.size() > (std::size_t{1} << 24))
                throw std::runtime_error(path + ": a line longer than 16 MB; not a star list");
            char block[1 << 16];
            const int n = gzread(file, block, sizeof block);
            if (n < 0) {
                int code = 0;
                throw std::runtime_error(path + ": read error (" + gzerror(file, &code) + ")");
            }
            if (n == 0) {
                int code = 0;
                gzerror(file, &code);
                if (code != Z_OK && code != Z_BUF_ERROR) throw std::runtime_error(path + ": read error");
                // A gzip stream cut short ends without error from gzread; zlib flags it here.
                if (code == Z_BUF_ERROR) throw std::runtime_error(path + ": compressed data end early");
                eof = true;
            }
            buffer.append(block, static_cast<std::size_t>(n));
        }
    }
};

// Column index of each field from the header line.
std::array<std::size_t, 5> header_columns(const std::vector<std::string>& header, const ColumnMap& columns,
                                          const std::string& path) {
    std::array<std::size_t, 5> where{};
    for (int f = 0; f < 5; ++f) {
        const auto mapped = columns.find(csv_field_names[f]);
        const std::string wanted = lower(mapped == columns.end() ? csv_field_names[f] : mapped->second);
        std::size_t c = 0;
        while (c < header.size() && lower(header[c]) != wanted) ++c;
        if (c == header.size())
            throw std::runtime_error(path + ": the header line has no column \"" + wanted + "\" (for " +
                                     csv_field_names[f] + ")");
        where[f] = c;
    }
    return where;
}

// Parses one data line; returns the reason when it is bad, empty when it is good.
std::string parse_star(const std::vector<std::string>& fields, const std::array<std::size_t, 5>& where,
                       std::size_t header_size, InputStar& star) {
    if (fields.size() != header_size)
        return std::to_string(fields.size()) + " fields where the header has " + std::to_string(header_size);
    double v[5] = {0, 0, 0, 0, 0};
    for (int f = 0; f < 5; ++f) {
        const std::string& text = fields[where[f]];
        const bool motion = f == 2 || f == 3;
        if (motion && text.empty()) continue;  // no proper motion known
        if (!parse_number(text, v[f])) return std::string("\"") + text + "\" is not a number (" + csv_field_names[f] + ")";
    }
    if (v[0] < 0.0 || v[0] > 360.0) return "ra outside 0 ... 360";
    if (v[1] < -90.0 || v[1] > 90.0) return "dec outside -90 ... 90";
    for (int f = 2; f < 4; ++f) {
        v[f] = std::nearbyint(v[f]);
        if (v[f] < -32768.0 || v[f] > 32767.0) return std::string(csv_field_names[f]) + " beyond +-32767 mas/yr";
    }
    star.ra_deg = v[0] == 360.0 ? 0.0 : v[0];
    star.dec_deg = v[1];
    star.pm_ra = static_cast<std::int16_t>(v[2]);
    star.pm_dec = static_cast<std::int16_t>(v[3]);
    star.mag = v[4];
    return "";
}

}  // namespace

std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(trim(field));
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(trim(field));
    return fields;
}

std::vector<InputStar> read_csv_stars(const std::string& path, const ColumnMap& columns,
                                      const std::function<void(double)>& progress, SkippedLines* skipped) {
    LineReader reader(path);
    std::vector<InputStar> stars;
    std::string line, errors;
    std::size_t line_number = 0, bad = 0, header_size = 0;
    std::array<std::size_t, 5> where{};
    bool have_header = false;
    while (reader.next(line, path)) {
        ++line_number;
        if (line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 mark
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#') continue;
        const std::vector<std::string> fields = split_csv_line(text);
        if (!have_header) {
            where = header_columns(fields, columns, path);
            header_size = fields.size();
            have_header = true;
            continue;
        }
        InputStar star;
        const std::string reason = parse_star(fields, where, header_size, star);
        if (reason.empty()) {
            stars.push_back(star);
        } else if (++bad <= 10) {
            errors += path + ":" + std::to_string(line_number) + ": " + reason + "\n";
        }
        if ((line_number & 0xffff) == 0 && progress) progress(reader.fraction());
    }
    if (!have_header) throw std::runtime_error(path + ": no header line");
    if (skipped) {
        skipped->count = bad;
        skipped->listing = errors;
    } else if (bad > 0)
        throw std::runtime_error(errors + path + ": " + std::to_string(bad) + " bad line" + (bad == 1 ? "" : "s") +
                                 "; no catalogue written");
    if (progress) progress(1.0);
    return stars;
}

}  // namespace vesquin
