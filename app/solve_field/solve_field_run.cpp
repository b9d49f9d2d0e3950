#include "app/solve_field/solve_field_run.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "catalogue/catalogue_location.h"
#include "app/detection_steps.h"
#include "app/frame_pipeline.h"
#include "app/help_text.h"
#include "app/output_collisions.h"
#include "app/solve_field/field_summary.h"
#include "app/solve_field/output_names.h"
#include "app/solve_field/solve_field_options.h"
#include "app/solve_field/solve_field_outputs.h"
#include "app/solve_field/xylist_file.h"
#include "base/parallel.h"
#include "fits/header_cards.h"
#include "formats/read_image.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vesquin {

namespace {

constexpr const char* kProgram = "vesquin-solve-field";
constexpr double kDefaultRadiusDeg = 10.0;  // --ra and --dec without --radius
constexpr double kFilmWidthMm = 36.0;       // the 35-mm frame of --scale-units focalmm

// One bound of the scale range in arcsec per pixel of an image `width` pixels wide; 0 when
// not given or not usable.
double bound_arcsec_px(const std::string& units, double value, int width) {
    if (!(value > 0.0) || !std::isfinite(value)) return 0.0;
    if (units == "arcsecperpix") return value;
    if (width < 1) return 0.0;
    if (units == "arcminwidth") return value * 60.0 / width;
    if (units == "focalmm") return 2.0 * std::atan(kFilmWidthMm / (2.0 * value)) * 180.0 / M_PI * 3600.0 / width;
    return value * 3600.0 / width;  // degwidth
}

// The scale hint: the geometric middle of the range, or the one bound given; with
// --guess-scale and no range, XPIXSZ (micrometres) and FOCALLEN (millimetres) of the header.
double scale_hint(const SolveFieldOptions& o, int width, const FitsHeader& header) {
    const double low = bound_arcsec_px(o.scale_units, o.scale_low, width);
    const double high = bound_arcsec_px(o.scale_units, o.scale_high, width);
    if (low > 0.0 && high > 0.0) return std::sqrt(low * high);
    if (low > 0.0 || high > 0.0) return low + high;
    double pixel_um = 0.0, focal_mm = 0.0;
    if (o.guess_scale && header_number(header, "XPIXSZ", pixel_um) && header_number(header, "FOCALLEN", focal_mm) &&
        pixel_um > 0.0 && focal_mm > 0.0)
        return pixel_um * 206.265 / focal_mm;
    return 0.0;
}

bool needs_image_size(const SolveFieldOptions& o) {
    return o.guess_scale || ((o.scale_low > 0.0 || o.scale_high > 0.0) && o.scale_units != "arcsecperpix");
}

void note(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

// Refuses outputs that exist (without --overwrite) or name the input; with --overwrite,
// removes the results of an earlier run first, so that a stale BASE.solved can never tell a
// caller that this run solved. Returns the exit code when the input must be skipped.
std::optional<int> prepare_outputs(const SolveFieldOptions& o, const std::string& input, const OutputNames& names) {
    for (const std::string& path : names.all()) {
        if (names_same_file(path, input)) {
            note("output " + path + " would overwrite the input");
            return 2;
        }
        if (!o.overwrite && file_status(path).exists) {
            note("output file " + path + " already exists; use --overwrite (-O) to replace it");
            return 2;
        }
    }
    for (const std::string& path : names.all())
        if (file_exists(path)) remove_file(path);
    return std::nullopt;
}

// The request for one input: an xylist's stars or the image's path, and the hints. Returns
// the exit code when the input cannot be used.
std::optional<int> build_request(const SolveFieldOptions& o, const std::string& input, FrameRequest& request,
                                 std::optional<Xylist>& xylist) {
    int width = 0;
    FitsHeader header;
    if (is_xylist(input)) {
        try {
            xylist = read_xylist(input, o.x_column, o.y_column, o.sort_column, o.sort_ascending, kMaxDetectedStars);
        } catch (const std::exception& e) {
            note(e.what());
            return 16;
        }
        request.width = o.width > 0 ? o.width : xylist->width;
        request.height = o.height > 0 ? o.height : xylist->height;
        if (request.width < 1 || request.height < 1) {
            note(input + ": the image size is unknown: give --width and --height");
            return 2;
        }
        request.stars = xylist->stars;
        width = request.width;
    } else {
        request.image_path = input;
        if (needs_image_size(o)) {
            // The width-based scale units need the image's width before the search.
            try {
                const FitsImage image = read_image(input);
                width = image.width;
                header = image.cards;
            } catch (const std::exception& e) {
                note(e.what());
                return 16;
            }
        }
    }
    request.scale_hint = scale_hint(o, width, header);
    if (std::isfinite(o.ra_deg) && std::isfinite(o.dec_deg))
        request.area = SkyHint{o.ra_deg, o.dec_deg, std::isfinite(o.radius_deg) ? o.radius_deg : kDefaultRadiusDeg};
    request.bin = std::max(1, o.downsample);
    request.parity = o.parity;
    // Wall-clock time stands in for CPU time: the search stops cleanly at its deadline.
    if (o.cpulimit_s > 0.0) request.timeout = o.cpulimit_s;
    request.retry_at_full_resolution = o.downsample > 1;
    return std::nullopt;
}

// One input from its options to its result files and lines. Returns its exit code.
int solve_input(const SolveFieldOptions& o, const std::string& input, std::size_t number, std::size_t count,
                const std::string& catalogue_dir, const std::string& command_line) {
    std::printf("Reading input file %zu of %zu: \"%s\"...\n", number, count, input.c_str());
    std::fflush(stdout);
    const OutputNames names = output_names(o, input);
    if (auto code = prepare_outputs(o, input, names)) return *code;
    FrameRequest request;
    std::optional<Xylist> xylist;
    if (auto code = build_request(o, input, request, xylist)) return *code;
    request.catalogue_dir = catalogue_dir;
    request.command_line = command_line;
    MessageLog log;
    FrameResult frame = solve_frame(std::move(request), log);
    // Out of time counts as not solved, as for solve-field.
    if (!frame.searched() && frame.code != 2 && frame.code != 3) {
        // The pipeline's last message says why (image, catalogue, detection).
        std::string reason = log.text;
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        note(reason.substr(reason.rfind('\n') + 1));
        return frame.code;
    }
    const bool solved = frame.solution.ok && frame.wcs;
    const std::optional<std::string> unwritten =
        write_solve_field_outputs(o, names, frame, xylist ? &xylist->flux : nullptr, command_line);
    if (solved) {
        std::printf("Field 1: solved with index %s.\n", catalogue_dir.c_str());
        if (!names.solved.empty()) std::printf("Field 1 solved: writing to file %s to indicate this.\n", names.solved.c_str());
        std::fputs(field_summary(field_facts(frame.wcs->centre, frame.width, frame.height), input).c_str(), stdout);
    } else {
        std::printf("Field: %s\nDid not solve (or no WCS file was written).\n", input.c_str());
    }
    std::fflush(stdout);
    if (unwritten) {
        note("cannot write " + *unwritten);
        return 34;
    }
    return 0;
}

}  // namespace

int run_solve_field(int argc, const char* const* argv) {
    SolveFieldOptions options;
    if (const std::string error = parse_solve_field_options(argc, argv, options); !error.empty()) {
        std::fprintf(stderr, "%s: %s%s", kProgram, error.c_str(), solve_field_help().c_str());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? solve_field_help().c_str()
                                : (std::string(kProgram) + " " + version_text().substr(8)).c_str(),
                   stdout);
        return 0;
    }
    std::set<std::string> noted;
    for (const std::string& name : options.ignored)
        if (noted.insert(name).second) note("ignoring " + name + " (not used by this solver)");
    set_thread_count(options.threads);
    const std::string catalogue_dir = options.catalogue_dir.empty()
                                          ? locate_catalogue(executable_path(), argc > 0 ? argv[0] : nullptr)
                                          : options.catalogue_dir;
    const std::string command_line = process_command_line(argc, argv);
    int result = 0;
    for (std::size_t i = 0; i < options.inputs.size(); ++i) {
        const int code = solve_input(options, options.inputs[i], i + 1, options.inputs.size(), catalogue_dir,
                                     command_line);
        if (result == 0) result = code;
    }
    return result;
}

}  // namespace vesquin
