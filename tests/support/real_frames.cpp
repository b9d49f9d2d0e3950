// The real frames: manifest, whole-sky catalogue cache and the astropy check.
#include "tests/support/real_frames.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "tests/support/catalogue_cache.h"
#include "tools/render/fits_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesquin::test {
namespace {

// Every helper script below runs under this one interpreter path, the same one have_astropy and
// have_image2xy probe.
const char* const kPython = "/usr/bin/python3";

std::string check_script() { return std::string(VESQUIN_SOURCE_DIR) + "/tests/support/real_frame_check.py"; }
std::string yardstick_script() { return std::string(VESQUIN_SOURCE_DIR) + "/tests/support/detection_yardstick.py"; }

// Calls visit(key, value) for every "key=value" line of a helper's output, in order.
void for_each_figure(const std::string& text, const std::function<void(const std::string&, const std::string&)>& visit) {
    // Lines are split at the first '=' only, so a value may itself hold '='. Lines with no '='
    // (blank lines, warnings) are skipped. For example, "max_px=0.3" visits ("max_px", "0.3").
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) visit(line.substr(0, eq), line.substr(eq + 1));
    }
}

// One CSV line split into fields; quotes group commas and "" stands for a quote.
std::vector<std::string> split_csv(const std::string& line) {
    // Starts with one empty field, so an empty line yields one empty field and "a," yields two
    // fields, the second empty.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes, a doubled quote becomes one literal quote. This is tested before the
        // lone-quote case so quoting is not toggled twice. For example, "a""b" gives a"b.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            // A lone quote only switches quoting and is not kept, so "a, b" becomes one field a, b
            // with its comma.
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

}  // namespace

std::vector<RealFrame> read_real_manifest(const std::string& dir) {
    const std::string path = dir + "/manifest.csv";
    std::ifstream in(path);
    std::string line;
    // A missing file and an empty file both throw, because the header line is required.
    if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read " + path);
    std::map<std::string, std::size_t> column;
    const std::vector<std::string> header = split_csv(line);
    // Positions come from the header, so columns may appear in any order and extra columns are
    // ignored. A duplicated name keeps its last position.
    for (std::size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    for (const char* name : {"name", "width", "height", "scale_arcsec_px", "peer_blind_seconds",
                             "peer_hinted_seconds"}) {
        if (!column.count(name)) throw std::runtime_error(path + " has no column " + name);
    }
    std::vector<RealFrame> frames;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> f = split_csv(line);
        // Rows shorter than the header throw. Longer rows are accepted, and their extra fields are
        // never read.
        if (f.size() < header.size()) throw std::runtime_error(path + ": short line " + line);
        RealFrame r;
        r.name = f[column["name"]];
        // atoi and strtod give 0 for text that is not a number, so a malformed value becomes 0
        // rather than an error.
        r.width = std::atoi(f[column["width"]].c_str());
        r.height = std::atoi(f[column["height"]].c_str());
        r.scale_arcsec_px = std::strtod(f[column["scale_arcsec_px"]].c_str(), nullptr);
        r.peer_blind_seconds = std::strtod(f[column["peer_blind_seconds"]].c_str(), nullptr);
        r.peer_hinted_seconds = std::strtod(f[column["peer_hinted_seconds"]].c_str(), nullptr);
        frames.push_back(r);
    }
    return frames;
}

// Exit code 0 only when the import succeeds. If python3 cannot start, run_program gives -1, which
// also reads as absent.
bool have_astropy() { return run_program(kPython, {"-c", "import astropy.wcs"}).exit_code == 0; }

std::string cached_star_list_catalogue(const std::string& builder_exe, const std::string& star_list,
                                       const std::vector<std::string>& extra_args) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The key is the list's path, byte size and modification time, then each extra option on its
    // own line. A changed list or different options give a different key. Errors from the two file
    // queries are captured in ec and do not throw.
    std::string key = star_list + "\n" + std::to_string(fs::file_size(star_list, ec)) + "\n" +
                      std::to_string(fs::last_write_time(star_list, ec).time_since_epoch().count());
    for (const std::string& a : extra_args) key += "\n" + a;
    // The callback ignores its string parameter and returns --input, the list, then the extra
    // options in their given order.
    return cached_build("vq-real-cache", key, builder_exe, [&](const std::string&) {
        std::vector<std::string> args = {"--input", star_list};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return args;
    });
}

std::string image_epoch(const std::string& fits_path) {
    const ProgramResult r = run_program(kPython, {check_script(), "epoch", fits_path});
    // A script that fails is treated like an image without DATE-OBS: both give "". Trailing
    // newlines and spaces are then trimmed.
    std::string text = r.exit_code == 0 ? r.out : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

double offset_from_reference_px(const std::string& report_text, const std::string& wcs_path, int width,
                                int height) {
    // The report text reaches the script through a file in a folder removed on return. If that
    // file cannot be written, the result is NaN.
    TempDir dir;
    const std::string report = dir.file("report.txt");
    if (!render::write_bytes(report, report_text)) return std::nan("");
    const ProgramResult r = run_program(
        kPython, {check_script(), "compare", report, wcs_path, std::to_string(width), std::to_string(height)});
    // The number is parsed from just after the seven characters of "max_px=". A nonzero exit or no
    // such figure gives NaN.
    const std::size_t at = r.out.find("max_px=");
    if (r.exit_code != 0 || at == std::string::npos) return std::nan("");
    return std::strtod(r.out.c_str() + at + 7, nullptr);
}

bool have_image2xy() {
    // The inline Python exits with False (0) when image2xy is on PATH and True (1) otherwise.
    return run_program(kPython, {"-c", "import shutil, sys; sys.exit(shutil.which('image2xy') is None)"}).exit_code ==
           0;
}

SkyCounts sources_on_stars(const std::string& fits_path, const std::string& wcs_path, const std::string& star_list,
                           double epoch, const std::vector<std::string>& report_texts) {
    TempDir dir;
    // Argument order is: script, "sky", image, WCS, star list, epoch, then one file per report
    // text, named report0.txt, report1.txt, and so on.
    std::vector<std::string> args = {check_script(), "sky", fits_path, wcs_path, star_list, std::to_string(epoch)};
    for (std::size_t i = 0; i < report_texts.size(); ++i) {
        args.push_back(dir.file("report" + std::to_string(i) + ".txt"));
        // If any report cannot be written, the default SkyCounts comes back: reference -1 and no
        // report entries.
        if (!render::write_bytes(args.back(), report_texts[i])) return {};
    }
    const ProgramResult r = run_program(kPython, args);
    SkyCounts counts;
    if (r.exit_code != 0) return counts;
    for_each_figure(r.out, [&counts](const std::string& key, const std::string& value) {
        // "nan" becomes -1. Each within_1px line is appended in output order, so reports[i]
        // matches report_texts[i] only as far as the script prints them in argument order.
        const int n = value == "nan" ? -1 : std::atoi(value.c_str());
        if (key == "reference_within_1px") counts.reference = n;
        if (key == "within_1px") counts.reports.push_back(n);
    });
    return counts;
}

std::map<std::string, double> judge_detections(const std::string& fits_path, const std::string& wcs_path,
                                               const std::string& star_list, const std::vector<double>& x,
                                               const std::vector<double>& y) {
    TempDir dir;
    std::ostringstream text;
    // Seventeen significant digits write each double so it reads back to the same value, keeping
    // the positions exact.
    text.precision(17);
    // Pairs run to the shorter of x and y. Surplus entries of the longer vector are dropped.
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) text << x[i] << ',' << y[i] << '\n';
    const std::string list = dir.file("stars.txt");
    if (!render::write_bytes(list, text.str())) return {};
    const ProgramResult r = run_program(kPython, {yardstick_script(), fits_path, wcs_path, star_list, list});
    std::map<std::string, double> figures;
    if (r.exit_code != 0) return figures;
    for_each_figure(r.out, [&figures](const std::string& key, const std::string& value) {
        // Every key=value line becomes a figure. A repeated key keeps its last value, and
        // non-numeric text parses as 0.
        figures[key] = std::strtod(value.c_str(), nullptr);
    });
    return figures;
}

}  // namespace vesquin::test
