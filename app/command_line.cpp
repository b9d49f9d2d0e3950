#include "app/command_line.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>

#include "base/parallel.h"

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

// What one option does with its values.
enum class OptionKind { flag, one_value, two_values, refused, request, unknown };

OptionKind kind_of(const std::string& name) {
    static const char* const one_value[] = {"--fits", "--stars", "--bin", "--scale", "--stars-out",
                                            "--json", "--matches", "--annotate", "--new-fits", "--max-pixels", "--epoch", "--threads", "-f", "-r", "-fov", "-ra", "-spd",
                                            "-z", "-d", "-o", "-s", "-t", "-m", "-D", "-speed"};
    static const char* const flags[] = {"--local", "-sip", "-log", "-progress", "-update", "-wcs", "-check"};
    static const char* const refused[] = {"-analyse", "-extract", "-extract2"};
    for (const char* option : one_value)
        if (name == option) return OptionKind::one_value;
    for (const char* option : flags)
        if (name == option) return OptionKind::flag;
    for (const char* option : refused)
        if (name == option) return OptionKind::refused;
    if (name == "--size") return OptionKind::two_values;
    if (name == "--help" || name == "--version") return OptionKind::request;
    return OptionKind::unknown;
}

void apply_flag(const std::string& name, RunOptions& options) {
    if (name == "--local") options.local = true;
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
    else if (name == "--scale") options.scale_hint = parse_option_number(value);
    else if (name == "--stars-out") options.stars_out_path = value;
    else if (name == "--json") options.json_path = value;
    else if (name == "--matches") options.matches_path = value;
    else if (name == "--annotate") options.annotate_path = value;
    else if (name == "--new-fits") options.new_fits_path = value;
    else if (name == "--max-pixels") options.max_pixels = parse_pixel_count(value);
    else if (name == "--epoch") options.epoch = parse_option_number(value);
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
        switch (kind_of(name)) {
            case OptionKind::flag:
                apply_flag(name, options);
                break;
            case OptionKind::one_value:
                if (left < 1) return "unknown argument " + name + "\n";
                apply_value(name, argv[i + 1] ? argv[i + 1] : "", options);
                i += 1;
                break;
            case OptionKind::two_values:
                if (left < 2) return "unknown argument " + name + "\n";
                options.nx = parse_option_integer(argv[i + 1]);
                options.ny = parse_option_integer(argv[i + 2]);
                i += 2;
                break;
            case OptionKind::refused:
                return name + " is not supported\n";
            case OptionKind::request:
                // Answered at once: what follows is not read, so it cannot spoil the answer.
                options.help = name == "--help";
                options.version = name == "--version";
                return {};
            case OptionKind::unknown:
                return "unknown argument " + name + "\n";
        }
    }
    return {};
}

bool options_are_complete(const RunOptions& options) {
    const int inputs = !options.stars_path.empty() + !options.fits_path.empty() + !options.file.empty();
    if (inputs != 1) return false;
    if (!options.stars_path.empty() && (options.nx < 1 || options.ny < 1)) return false;
    if (options.update && options.file.empty()) return false;
    return true;
}

std::string usage_text() {
    return "vesquin: astrometric plate solver (a run given -f follows Torvane's command line)\n"
           "usage: vesquin -f FILE|DIR [Torvane options]  |  vesquin (--fits FILE | --stars FILE --size NX NY) "
           "[--bin B] [--scale S] [--stars-out FILE] [--epoch YEAR]\n";
}

}  // namespace vesquin
