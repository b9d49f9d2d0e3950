/*
 * Parses solve-field's command line against one static option table. Each entry gives a long name,
 * an optional letter, whether the option takes a value, and how it is used.
 * parse_solve_field_options splits each argument into a name and a value and finds the entry. It
 * hands both to apply, which records ignored options, skips quiet ones and runs the entry's
 * setter, and parsing stops at the first error message. The setters come from small factories over
 * member pointers, so one parsing rule serves many fields.
 */
#include "app/solve_field/solve_field_options.h"

#include <cstdlib>
#include <functional>

#include "fits/header_hints.h"

namespace vesquin {

namespace {

using Setter = std::function<bool(SolveFieldOptions&, const std::string&)>;

// How an option is treated: set (honoured), quiet (accepted, nothing to do: the behaviour is
// already this solver's), or ignored (accepted with a note on standard error).
enum class Use { set, quiet, ignored };

// set is null for quiet and ignored entries; apply returns before calling it for those.
struct OptionEntry {
    const char* name;  // long name without the dashes
    char letter;       // short form, 0 for none
    bool takes_value;
    Use use;
    Setter set;
};

// Only text that strtod consumes completely to a finite value passes. "", "1.5x", "inf" and "nan"
// fail, while leading spaces pass because strtod skips them.
bool number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// Built on number, so "3.0" and "1e3" give 3 and 1000 while "2.5" fails. The 1e9 bound keeps the
// cast within int range.
bool whole(const std::string& text, int& value) {
    double v = 0.0;
    if (!number(text, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
    value = static_cast<int>(v);
    return true;
}

// An empty value returns false, so "--dir=" is reported as an invalid value.
Setter text_into(std::string SolveFieldOptions::*field) {
    return [field](SolveFieldOptions& o, const std::string& v) {
        o.*field = v;
        return !v.empty();
    };
}
Setter number_into(double SolveFieldOptions::*field) {
    return [field](SolveFieldOptions& o, const std::string& v) { return number(v, o.*field); };
}
Setter whole_into(int SolveFieldOptions::*field) {
    return [field](SolveFieldOptions& o, const std::string& v) { return whole(v, o.*field); };
}
// Returns the assigned true, so a flag never fails; the value argument is always empty for flags.
Setter flag_into(bool SolveFieldOptions::*field) {
    return [field](SolveFieldOptions& o, const std::string&) { return o.*field = true; };
}
// hours is fixed by each entry: true for --ra, so its sexagesimal text is read as hours and
// multiplied by 15.
Setter angle_into(double SolveFieldOptions::*field, bool hours) {
    return [field, hours](SolveFieldOptions& o, const std::string& v) { return parse_angle(v, hours, o.*field); };
}

// Any other word returns false, which apply reports as an invalid value for --scale-units.
bool set_units(SolveFieldOptions& o, const std::string& v) {
    // solve-field's names and their short forms.
    if (v == "degwidth" || v == "degw" || v == "dw") o.scale_units = "degwidth";
    else if (v == "arcminwidth" || v == "amw" || v == "aw") o.scale_units = "arcminwidth";
    else if (v == "arcsecperpix" || v == "app") o.scale_units = "arcsecperpix";
    else if (v == "focalmm") o.scale_units = "focalmm";
    else return false;
    return true;
}

// "both" sets 0, the same as not giving --parity at all.
bool set_parity(SolveFieldOptions& o, const std::string& v) {
    // astrometry.net's "pos" is a CD matrix of negative determinant: the report's parity -1.
    if (v == "pos") o.parity = -1;
    else if (v == "neg") o.parity = 1;
    else if (v == "both") o.parity = 0;
    else return false;
    return true;
}

// Lookups scan this table in order for every option, so an entry added here is found by both
// parsers at once.
const std::vector<OptionEntry>& option_table() {
    // Initialised once, on the first call. Entries with letter 0 can never be found by letter,
    // because a word from argv holds no NUL character. --temp-axy takes no value and switches the
    // .axy output off by setting its name to "none".
    static const std::vector<OptionEntry> table = {
        // Honoured.
        {"help", 'h', false, Use::set, flag_into(&SolveFieldOptions::help)},
        {"version", 0, false, Use::set, flag_into(&SolveFieldOptions::version)},
        {"dir", 'D', true, Use::set, text_into(&SolveFieldOptions::dir)},
        {"out", 'o', true, Use::set, text_into(&SolveFieldOptions::out_base)},
        {"overwrite", 'O', false, Use::set, flag_into(&SolveFieldOptions::overwrite)},
        {"no-plots", 'p', false, Use::set, flag_into(&SolveFieldOptions::no_plots)},
        {"new-fits", 'N', true, Use::set, text_into(&SolveFieldOptions::new_fits)},
        {"wcs", 'W', true, Use::set, text_into(&SolveFieldOptions::wcs)},
        {"solved", 'S', true, Use::set, text_into(&SolveFieldOptions::solved)},
        {"corr", 'B', true, Use::set, text_into(&SolveFieldOptions::corr)},
        {"axy", 0, true, Use::set, text_into(&SolveFieldOptions::axy)},
        {"temp-axy", 0, false, Use::set, [](SolveFieldOptions& o, const std::string&) { o.axy = "none"; return true; }},
        {"scale-low", 'L', true, Use::set, number_into(&SolveFieldOptions::scale_low)},
        {"scale-high", 'H', true, Use::set, number_into(&SolveFieldOptions::scale_high)},
        {"scale-units", 'u', true, Use::set, set_units},
        {"ra", '3', true, Use::set, angle_into(&SolveFieldOptions::ra_deg, true)},
        {"dec", '4', true, Use::set, angle_into(&SolveFieldOptions::dec_deg, false)},
        {"radius", '5', true, Use::set, number_into(&SolveFieldOptions::radius_deg)},
        {"downsample", 'z', true, Use::set, whole_into(&SolveFieldOptions::downsample)},
        {"parity", '8', true, Use::set, set_parity},
        {"cpulimit", 'l', true, Use::set, number_into(&SolveFieldOptions::cpulimit_s)},
        {"crpix-center", 0, false, Use::set, flag_into(&SolveFieldOptions::crpix_center)},
        {"guess-scale", 'g', false, Use::set, flag_into(&SolveFieldOptions::guess_scale)},
        {"width", 'w', true, Use::set, whole_into(&SolveFieldOptions::width)},
        {"height", 'e', true, Use::set, whole_into(&SolveFieldOptions::height)},
        {"x-column", 'X', true, Use::set, text_into(&SolveFieldOptions::x_column)},
        {"y-column", 'Y', true, Use::set, text_into(&SolveFieldOptions::y_column)},
        {"sort-column", 's', true, Use::set, text_into(&SolveFieldOptions::sort_column)},
        {"sort-ascending", 'a', false, Use::set, flag_into(&SolveFieldOptions::sort_ascending)},
        {"catalogue", 0, true, Use::set, text_into(&SolveFieldOptions::catalogue_dir)},
        {"threads", 0, true, Use::set, whole_into(&SolveFieldOptions::threads)},
        // Accepted as they are: this solver already ignores a WCS in the input, reads any
        // image kind, orders and spreads its stars itself, and writes no temporary files.
        {"no-verify", 'y', false, Use::quiet, nullptr},
        {"fits-image", 0, false, Use::quiet, nullptr},
        {"verbose", 'v', false, Use::quiet, nullptr},
        {"resort", 'r', false, Use::quiet, nullptr},
        {"no-remove-lines", '9', false, Use::quiet, nullptr},
        {"no-fits2fits", 0, false, Use::quiet, nullptr},
        {"no-delete-temp", '7', false, Use::quiet, nullptr},
        {"temp-dir", 'm', true, Use::quiet, nullptr},
        {"uniformize", 0, true, Use::quiet, nullptr},
        {"no-verify-uniformize", 0, false, Use::quiet, nullptr},
        {"no-verify-dedup", 0, false, Use::quiet, nullptr},
        {"no-background-subtraction", 0, false, Use::quiet, nullptr},
        // Accepted, not honoured: noted on standard error.
        {"backend-config", 'b', true, Use::ignored, nullptr},
        {"config", 0, true, Use::ignored, nullptr},
        {"batch", 0, false, Use::ignored, nullptr},
        {"files-on-stdin", 'f', false, Use::ignored, nullptr},
        {"plot-scale", 0, true, Use::ignored, nullptr},
        {"plot-bg", 0, true, Use::ignored, nullptr},
        {"use-wget", 'G', false, Use::ignored, nullptr},
        {"continue", 'K', false, Use::ignored, nullptr},
        {"skip-solved", 'J', false, Use::ignored, nullptr},
        {"kmz", 'Z', true, Use::ignored, nullptr},
        {"scamp", 'i', true, Use::ignored, nullptr},
        {"scamp-config", 'n', true, Use::ignored, nullptr},
        {"index-xyls", 'U', true, Use::ignored, nullptr},
        {"just-augment", 0, false, Use::ignored, nullptr},
        {"timestamp", 0, false, Use::ignored, nullptr},
        {"code-tolerance", 'c', true, Use::ignored, nullptr},
        {"pixel-error", 'E', true, Use::ignored, nullptr},
        {"quad-size-min", 'q', true, Use::ignored, nullptr},
        {"quad-size-max", 'Q', true, Use::ignored, nullptr},
        {"odds-to-tune-up", 0, true, Use::ignored, nullptr},
        {"odds-to-solve", 0, true, Use::ignored, nullptr},
        {"odds-to-reject", 0, true, Use::ignored, nullptr},
        {"odds-to-stop-looking", 0, true, Use::ignored, nullptr},
        {"use-source-extractor", 0, false, Use::ignored, nullptr},
        {"source-extractor-config", 0, true, Use::ignored, nullptr},
        {"source-extractor-path", 0, true, Use::ignored, nullptr},
        {"depth", 'd', true, Use::ignored, nullptr},
        {"objs", 0, true, Use::ignored, nullptr},
        {"extension", '6', true, Use::ignored, nullptr},
        {"invert", 0, false, Use::ignored, nullptr},
        {"sigma", 0, true, Use::ignored, nullptr},
        {"nsigma", 0, true, Use::ignored, nullptr},
        {"cancel", 'C', true, Use::ignored, nullptr},
        {"solved-in", 'I', true, Use::ignored, nullptr},
        {"match", 'M', true, Use::ignored, nullptr},
        {"rdls", 'R', true, Use::ignored, nullptr},
        {"sort-rdls", 0, true, Use::ignored, nullptr},
        {"tag", 0, true, Use::ignored, nullptr},
        {"tag-all", 0, false, Use::ignored, nullptr},
        {"scamp-ref", 'j', true, Use::ignored, nullptr},
        {"pnm", 'P', true, Use::ignored, nullptr},
        {"keep-xylist", 'k', true, Use::ignored, nullptr},
        {"dont-augment", 'A', false, Use::ignored, nullptr},
        {"verify", 'V', true, Use::ignored, nullptr},
        {"verify-ext", 0, true, Use::ignored, nullptr},
        {"crpix-x", 0, true, Use::ignored, nullptr},
        {"crpix-y", 0, true, Use::ignored, nullptr},
        {"no-tweak", 'T', false, Use::ignored, nullptr},
        {"tweak-order", 't', true, Use::ignored, nullptr},
        {"predistort", 0, true, Use::ignored, nullptr},
        {"xscale", 0, true, Use::ignored, nullptr},
        {"fields", 'F', true, Use::ignored, nullptr},
    };
    return table;
}

// Exact match only; "--dir=x" arrives here as "dir" because the caller splits off the value first.
const OptionEntry* find_long(const std::string& name) {
    for (const OptionEntry& o : option_table())
        if (name == o.name) return &o;
    return nullptr;
}

// Case matters: 'h' finds --help while 'H' finds --scale-high.
const OptionEntry* find_short(char letter) {
    for (const OptionEntry& o : option_table())
        if (o.letter == letter) return &o;
    return nullptr;
}

// Applies one option with its value (empty for a flag). Returns the error message or "".
std::string apply(const OptionEntry& entry, const std::string& value, SolveFieldOptions& options) {
    // The note always names the long form, even when the option was given by its letter; "-R
    // none", for example, adds nothing to ignored.
    if (entry.use == Use::ignored) {
        // An output switched off asks for nothing, so it earns no note.
        if (!(entry.takes_value && value == "none")) options.ignored.push_back(std::string("--") + entry.name);
        return "";
    }
    if (entry.use == Use::quiet) return "";
    // A false from the setter covers malformed numbers, unknown words and empty text, and the
    // message quotes the value as given.
    if (!entry.set(options, value))
        return "invalid value '" + value + "' for --" + entry.name + "\n";
    return "";
}

}  // namespace

// Without a colon the text is plain degrees even for --ra, so "--ra 180" is 180 degrees while
// "--ra 12:00:00" is 12 hours, also 180 degrees.
bool parse_angle(const std::string& text, bool hours, double& degrees) {
    if (text.find(':') == std::string::npos) return number(text, degrees);
    // Only signs, digits, points and colons: "12:xx" is a mistake, not 12 hours.
    if (text.find_first_not_of("+-0123456789.: ") != std::string::npos) return false;
    double value = 0.0;
    if (!parse_sexagesimal(text, value)) return false;
    // Only right ascension is in hours; one hour is 15 degrees.
    degrees = hours ? value * 15.0 : value;
    return true;
}

// Arguments are read left to right, so a later occurrence of an option overwrites an earlier one.
// The first error stops the parse, leaving the options filled only up to that point.
std::string parse_solve_field_options(int argc, const char* const* argv, SolveFieldOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            std::string name = arg.substr(2), value;
            // The split is at the first '=', so "--ra=12:00" gives name "ra" and value "12:00",
            // and a value may itself contain '='.
            const std::size_t equals = name.find('=');
            const bool attached = equals != std::string::npos;
            if (attached) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
            const OptionEntry* entry = find_long(name);
            if (entry == nullptr) return "unknown option " + arg + "\n";
            // Without '=', a value-taking option consumes the next argument whatever it looks
            // like, so "--dir -x" sets dir to "-x".
            if (entry->takes_value && !attached) {
                if (i + 1 >= argc) return "option " + arg + " needs a value\n";
                value = argv[++i];
            }
            // A flag given any attached value is rejected, even an empty one as in "--overwrite=".
            if (!entry->takes_value && attached) return "option --" + name + " takes no value\n";
            if (std::string error = apply(*entry, value, options); !error.empty()) return error;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            // Grouped short flags; a short option with a value takes the rest of the word or
            // the next argument, as getopt does.
            for (std::size_t k = 1; k < arg.size(); ++k) {
                // Example: "-Ov" sets overwrite and then accepts v quietly, while "-pDout" sets
                // no_plots and then gives --dir the value "out".
                const OptionEntry* entry = find_short(arg[k]);
                if (entry == nullptr) return "unknown option -" + std::string(1, arg[k]) + " in " + arg + "\n";
                std::string value;
                if (entry->takes_value) {
                    if (k + 1 < arg.size()) {
                        value = arg.substr(k + 1);
                    } else {
                        if (i + 1 >= argc) return "option -" + std::string(1, arg[k]) + " needs a value\n";
                        value = argv[++i];
                    }
                    // Ends the letter loop, so the rest of the word is a value and not more
                    // letters.
                    k = arg.size();
                }
                if (std::string error = apply(*entry, value, options); !error.empty()) return error;
            }
        } else {
            // Any word not starting with '-', and a lone "-", is an input, wherever it appears
            // among the options.
            options.inputs.push_back(arg);
        }
    }
    // Checked after every argument, so --help or --version alone needs no input, in any position.
    if (options.inputs.empty() && !options.help && !options.version) return "no input file given\n";
    return "";
}

// Lists only honoured options; all the others are accepted by the table.
std::string solve_field_help() {
    return "Usage: vesquin-solve-field [options] IMAGE-OR-XYLIST...\n"
           "Solves images (FITS, TIFF, PNG, JPEG) or xylists with astrometry.net's solve-field options and\n"
           "writes its result files: BASE.wcs, BASE.solved, BASE.new, BASE.corr, BASE.axy, BASE-ngc.png.\n"
           "  -L/-H/-u --scale-low/--scale-high/--scale-units degwidth|arcminwidth|arcsecperpix|focalmm\n"
           "  -3/-4/-5 --ra/--dec/--radius   search area (degrees or hh:mm:ss, [+-]dd:mm:ss)\n"
           "  -z --downsample N   -D --dir DIR   -o --out BASE   -O --overwrite   -p --no-plots\n"
           "  -W --wcs, -S --solved, -N --new-fits, -B --corr, --axy FILE   output names (%s = base, none)\n"
           "  --crpix-center   -g --guess-scale   -w/-e --width/--height   -X/-Y --x-column/--y-column\n"
           "  -s --sort-column COL   -a --sort-ascending   --catalogue DIR   --threads N\n"
           "Other solve-field options are accepted and ignored with a note. See vesquin-solve-field(1).\n";
}

}  // namespace vesquin
