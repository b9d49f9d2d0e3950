#include "app/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>

#include "app/option_table.h"
#include "base/parallel.h"
#include "formats/image_kind.h"
#include "fits/header_hints.h"
#include "solve/strategy.h"

namespace vesquin {

namespace {

// Length of the decimal number at the start of `text` (after `start`), 0 when there is none:
// sign, digits with an optional point (at least one digit), then an exponent only when it
// has digits. Hex, "nan" and "inf" never match, so they read as 0.
std::size_t decimal_number_length(const char* text, std::size_t start) {
    std::size_t i = start;
    if (text[i] == '+' || text[i] == '-') ++i;
    std::size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (text[i] == '.') {
        ++i;
        while (std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (text[i] == 'e' || text[i] == 'E') {
        std::size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        if (std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    return i - start;
}

// Native options read strictly: a value that is not what the option takes stops the run.
std::string invalid(const std::string& name, const char* value, const char* expected) {
    return "invalid value for " + name + ": '" + value + "' (" + expected + ")\n";
}

// A whole decimal number (surrounding blanks allowed); false for anything else.
bool strict_number(const char* text, double& value) {
    std::size_t start = 0;
    while (std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    const std::size_t length = decimal_number_length(text, start);
    if (length == 0) return false;
    std::size_t end = start + length;
    while (std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (text[end] != '\0') return false;
    value = std::strtod(std::string(text + start, length).c_str(), nullptr);
    return std::isfinite(value);
}

// An angle: a decimal number of degrees, or sexagesimal (two or three fields separated by
// blanks, colons or the letters h, d, m, s; in hours when `hours`), returned in degrees.
bool angle_value(const char* text, bool hours, double& degrees) {
    if (strict_number(text, degrees)) return true;
    int fields = 0;
    bool in_number = false;
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool numeric = std::isdigit(c) || c == '.';
        if (numeric && !in_number) ++fields;
        in_number = numeric;
        if (!numeric && !std::isspace(c) && !std::strchr(":hdms+-", c)) return false;
    }
    if (fields < 2 || fields > 3) return false;
    double value = 0.0;
    if (!parse_sexagesimal(text, value) || !std::isfinite(value)) return false;
    degrees = hours ? value * 15.0 : value;
    return true;
}

// Applies a native hint option; returns the error text, empty when the value is good.
std::string apply_hint_value(const std::string& name, const char* value, RunOptions& options) {
    double v = 0.0;
    if (name == "--ra") {
        if (!angle_value(value, true, v) || v < 0.0 || v >= 360.0)
            return invalid(name, value, "degrees 0 to 360, or hours as HH:MM:SS");
        options.ra_deg = v;
    } else if (name == "--dec") {
        if (!angle_value(value, false, v) || std::fabs(v) > 90.0)
            return invalid(name, value, "degrees -90 to 90, decimal or DD:MM:SS");
        options.dec_deg = v;
    } else if (name == "--radius") {
        if (!strict_number(value, v) || !(v > 0.0) || v > 180.0) return invalid(name, value, "degrees above 0, at most 180");
        options.radius_deg = v;
    } else if (name == "--scale-low" || name == "--scale-high") {
        if (!strict_number(value, v) || !usable_scale_hint(v)) return invalid(name, value, "arcsec per pixel above 0");
        (name == "--scale-low" ? options.scale_low : options.scale_high) = v;
    } else if (name == "--timeout") {
        if (!strict_number(value, v) || !(v > 0.0)) return invalid(name, value, "seconds above 0");
        options.timeout = v;
    } else if (name == "--parity") {
        const std::string text = value;
        if (text == "normal") options.parity = -1;
        else if (text == "mirrored") options.parity = 1;
        else return invalid(name, value, "normal or mirrored");
    }
    return {};
}

bool is_hint_option(const std::string& name) {
    return name == "--ra" || name == "--dec" || name == "--radius" || name == "--scale-low" ||
           name == "--scale-high" || name == "--timeout" || name == "--parity";
}

void apply_flag(const std::string& name, RunOptions& options) {
    if (name == "--local") options.local = true;
    else if (name == "--no-header-hints") options.header_hints = false;
    else if (name == "--no-fallback") options.fallback = false;
    else if (name == "-sip") options.sip = true;
    else if (name == "-log") options.log = true;
    else if (name == "-progress") options.progress = true;
    else if (name == "-update") options.update = true;
    // -wcs and -check are accepted and do nothing.
}

// A pixel count: the whole part of the number, 0 (the default rule) for values below 1,
// saturating at 2^62.
std::int64_t parse_pixel_count(const char* text) {
    const double value = std::trunc(parse_option_number(text));
    if (!(value >= 1.0)) return 0;
    return value >= 4.611686018427388e18 ? std::int64_t{1} << 62 : static_cast<std::int64_t>(value);
}

void apply_value(const std::string& name, const char* value, RunOptions& options) {
    if (name == "--fits") options.fits_path = value;
    else if (name == "--stars") options.stars_path = value;
    else if (name == "--bin") options.bin = std::max<std::int32_t>(1, parse_option_integer(value));
    else if (name == "--scale") {
        options.scale_hint = parse_option_number(value);
        options.scale_text = value;
    }
    else if (name == "--stars-out") options.stars_out_path = value;
    else if (name == "--json") options.json_path = value;
    else if (name == "--matches") options.matches_path = value;
    else if (name == "--annotate") options.annotate_path = value;
    else if (name == "--new-fits") options.new_fits_path = value;
    else if (name == "--max-pixels") options.max_pixels = parse_pixel_count(value);
    else if (name == "--epoch") {
        options.epoch = parse_option_number(value);
        options.epoch_given = true;
    }
    else if (name == "--threads") set_thread_count(parse_option_integer(value));
    else if (name == "-f") options.file = value;
    else if (name == "-r") options.radius = parse_option_number(value);
    else if (name == "-fov") options.fov = parse_option_number(value);
    else if (name == "-ra") options.ra_hours = parse_option_number(value);
    else if (name == "-spd") options.spd = parse_option_number(value);
    else if (name == "-z") options.downsample = parse_option_integer(value);
    else if (name == "-d") options.catalogue_dir = value;
    else if (name == "-o") options.output_base = value;
    // -s, -t, -m, -D and -speed take one value, which is ignored.
}

}  // namespace

double parse_option_number(const char* text) {
    if (text == nullptr) return 0.0;
    std::size_t start = 0;
    while (std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    const std::size_t length = decimal_number_length(text, start);
    if (length == 0) return 0.0;
    const std::string number(text + start, length);
    double value = std::strtod(number.c_str(), nullptr);
    // An overflowing decimal saturates rather than becoming infinite.
    if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
    return value;
}

std::int32_t parse_option_integer(const char* text) {
    const double value = std::trunc(parse_option_number(text));
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::string parse_command_line(int argc, const char* const* argv, RunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i] ? argv[i] : "";
        const int left = argc - 1 - i;  // arguments behind this one
        if (name == "-analyse" || name == "-extract" || name == "-extract2") return name + " is not supported\n";
        if (name == "--help" || name == "--version") {
            // Answered at once: what follows is not read, so it cannot spoil the answer.
            options.help = name == "--help";
            options.version = name == "--version";
            return {};
        }
        const OptionInfo* option = find_option(name);
        if (option == nullptr || left < option->values) return "unknown argument " + name + "\n";
        const char* value = option->values > 0 && argv[i + 1] ? argv[i + 1] : "";
        if (option->values == 0) {
            apply_flag(name, options);
        } else if (option->values == 2) {
            options.nx = parse_option_integer(argv[i + 1]);
            options.ny = parse_option_integer(argv[i + 2]);
        } else if (is_hint_option(name)) {
            const std::string error = apply_hint_value(name, value, options);
            if (!error.empty()) return error;
        } else {
            apply_value(name, value, options);
        }
        i += option->values;
    }
    return {};
}

std::string hint_option_error(const RunOptions& options) {
    if (std::isnan(options.ra_deg) != std::isnan(options.dec_deg))
        return std::isnan(options.ra_deg) ? "--dec needs --ra\n" : "--ra needs --dec\n";
    if ((options.scale_low > 0.0) != (options.scale_high > 0.0))
        return options.scale_low > 0.0 ? "--scale-low needs --scale-high\n" : "--scale-high needs --scale-low\n";
    if (options.scale_low > options.scale_high) return "--scale-low is above --scale-high\n";
    return {};
}

bool options_are_complete(const RunOptions& options) {
    const int inputs = !options.stars_path.empty() + !options.fits_path.empty() + !options.file.empty();
    if (inputs != 1) return false;
    // A FITS centroid table may carry its image size (IMAGEW, IMAGEH); the reading checks it.
    if (!options.stars_path.empty() && (options.nx < 1 || options.ny < 1) &&
        sniff_image_kind(options.stars_path) != ImageKind::fits)
        return false;
    if (options.update && options.file.empty()) return false;
    return true;
}

std::string usage_text() {
    return "vesquin: astrometric plate solver (a run given -f follows Torvane's command line)\n"
           "usage: vesquin -f FILE|DIR [Torvane options]  |  vesquin (--fits FILE | --stars FILE --size NX NY) "
           "[--bin B] [--scale S] [--stars-out FILE] [--epoch YEAR]\n";
}

}  // namespace vesquin
