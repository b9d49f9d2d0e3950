#include "app/result_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fits/wcs_file.h"
#include "platform/files.h"

namespace vesquin {

namespace {

// A value for one .ini line: carriage returns and line feeds would break the line
// structure that readers rely on, so they become blanks.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

void add_line(std::string& ini, const char* key, const std::string& value) {
    ini += key;
    ini += '=';
    ini += value;
    ini += "\r\n";
}

void add_wcs_lines(std::string& ini, const CentreWcs& w) {
    // s: the sign of the CD determinant; a mirrored image has a negative CDELT1.
    const double s = w.cd1_1 * w.cd2_2 - w.cd2_1 * w.cd1_2 >= 0.0 ? 1.0 : -1.0;
    add_line(ini, "CRPIX1", ini_number(w.crpix1));
    add_line(ini, "CRPIX2", ini_number(w.crpix2));
    add_line(ini, "CRVAL1", ini_number(w.crval1));
    add_line(ini, "CRVAL2", ini_number(w.crval2));
    add_line(ini, "CDELT1", ini_number(s * std::sqrt(w.cd1_1 * w.cd1_1 + w.cd2_1 * w.cd2_1)));
    add_line(ini, "CDELT2", ini_number(std::sqrt(w.cd1_2 * w.cd1_2 + w.cd2_2 * w.cd2_2)));
    add_line(ini, "CROTA1", ini_number(std::atan2(s * w.cd2_1, s * w.cd1_1) * 180.0 / 3.141592653589793));
    add_line(ini, "CROTA2", ini_number(std::atan2(-w.cd1_2, w.cd2_2) * 180.0 / 3.141592653589793));
    add_line(ini, "CD1_1", ini_number(w.cd1_1));
    add_line(ini, "CD1_2", ini_number(w.cd1_2));
    add_line(ini, "CD2_1", ini_number(w.cd2_1));
    add_line(ini, "CD2_2", ini_number(w.cd2_2));
}

// The last message of the log without its line end: what a failed run reports as ERROR.
std::string last_message_line(const std::string& text) {
    const auto is_break = [](char c) { return c == '\r' || c == '\n'; };
    std::size_t end = text.size();
    while (end > 0 && is_break(text[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !is_break(text[begin - 1])) --begin;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string ini_number(double value) {
    const char sign = value < 0.0 ? '-' : ' ';
    // Not finite: the sign, then "NAN" or "INF", which no reader takes for a number of the
    // regular form and strtod reads back as what it is.
    if (std::isnan(value)) return std::string(1, sign) + "NAN";
    if (std::isinf(value)) return std::string(1, sign) + "INF";
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.16E", std::fabs(value));  // d.dddddddddddddddddE+xx
    const char* e = digits;
    while (*e != 'E') ++e;
    const int exponent = std::atoi(e + 1);
    char text[64];
    std::snprintf(text, sizeof text, "%c%.*sE%c%03d", sign, static_cast<int>(e - digits), digits,
                  exponent < 0 ? '-' : '+', std::abs(exponent));
    return text;
}

std::string ini_text(const CentreWcs* wcs, const std::string& command_line, const std::string& warning,
                     const std::string& error_line) {
    std::string ini;
    add_line(ini, "PLTSOLVD", wcs != nullptr ? "T" : "F");
    if (wcs != nullptr) add_wcs_lines(ini, *wcs);
    add_line(ini, "CMDLINE", one_line(command_line));
    if (!warning.empty()) add_line(ini, "WARNING", one_line(warning));
    if (wcs == nullptr && !error_line.empty()) add_line(ini, "ERROR", one_line(error_line));
    return ini;
}

bool ResultFiles::claim_outputs() const {
    if (claim == nullptr) return true;
    const bool first = !claim->taken;
    if (take_result_claim(*claim)) return true;
    if (first)
        log->message("Results of another run on %s were published meanwhile; this run writes none\n",
                     output_base->c_str());
    return false;
}

int ResultFiles::finish(int code, const CentreWcs* wcs) const {
    if (!legacy) return code;
    if (!claim_outputs()) return 34;
    const std::string& base = *output_base;
    // A failed run leaves no .wcs file, neither an earlier run's nor its own, nor the
    // temporary files of killed runs; a file its owner protected stays.
    if (wcs == nullptr && !is_write_protected(base + ".wcs")) remove_file(base + ".wcs");
    remove_stale_temporaries(base + ".wcs");
    if (!write_log) remove_stale_temporaries(base + ".log");
    const std::string error_line = wcs == nullptr ? last_message_line(log->text) : std::string();
    const std::string ini = ini_text(wcs, *command_line, warning != nullptr ? *warning : std::string(), error_line);
    if (!write_file_atomically(base + ".ini", ini)) {
        // An earlier run's .ini (perhaps PLTSOLVD=T) must not pass for this run's outcome,
        // unless its owner protected it.
        if (!is_write_protected(base + ".ini")) remove_file(base + ".ini");
        log->message("Error writing %s.ini\n", base.c_str());
        if (code == 0) code = 34;
    }
    if (write_log) {
        // Last, so that the .log also holds the message about the .ini. Replaced whole like
        // the other result files; failures are silent.
        (void)write_file_atomically(base + ".log", log->text);
    }
    return code;
}

}  // namespace vesquin
