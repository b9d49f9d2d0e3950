// The builder's command line.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/catalogue_builder/build_catalogue.h"

#include "catalogue/catalogue_location.h"
#include "platform/process.h"
#include "tools/catalogue_builder/index_stars.h"

namespace vesquin {

// The help text printed for a usage error or a help request. The macro naming the default input
// file is joined into the literal at compile time. Any option added to or removed from the parser
// below has to be changed here by hand too.
const char* const build_usage =
    "usage: vesquin-catalogue --input PATH [--input PATH ...] --out DIR [--epoch YEAR]\n"
    "                         [--mag-limit MAG] [--region RA DEC RADIUS] [--no-quads]\n"
    "                         [--threads N] [--mag-column NAME]\n"
    "                         [--columns FIELD=COLUMN[,FIELD=COLUMN...]] [--skip-bad-lines]\n"
    "                         [--classes LO_HI[,LO_HI...]] [--per-cell N] [--quad-epoch YEAR]\n"
    "       vesquin-catalogue --install-default [--input PATH ...] [options]\n"
    "  --input PATH     a star file, or a folder whose files are all read (in name order);\n"
    "                   each file's kind is told by its content:\n"
    "                   - a star table: CSV or ECSV text (plain or gzip) or a FITS table, as\n"
    "                     the Gaia archive exports them: columns ra, dec (degrees), pmra\n"
    "                     (mas/yr, times cos dec), pmdec (mas/yr), mag or phot_g_mean_mag,\n"
    "                     optionally ref_epoch, in any order, found by name\n"
    "                   - an astrometry.net index file (series 4100, 4200, 5000, 5200, ...;\n"
    "                     Debian's Tycho-2 file among them): the stars of its star tree\n"
    "                   Given more than once, a star of a later input within 3\" of an\n"
    "                   earlier input's star is dropped\n"
    "  --out DIR        catalogue folder to write stars.bin and the quad files into\n"
    "                   (quads_LO_HI_v2.bin, one per class of quad sizes LO-HI arcseconds)\n"
    "  --install-default  build the default catalogue folder of this installation (--out\n"
    "                   defaults to it) with " VESQUIN_DEBIAN_TYCHO2_FILE "\n"
    "                   read after any --input\n"
    "  --epoch YEAR     epoch of the catalogue (default 2000.0): stars of inputs at another\n"
    "                   epoch (ref_epoch; Gaia tables: 2016.0) are moved to it by their\n"
    "                   proper motions; other inputs are taken to be at it\n"
    "  --quad-epoch YEAR  make the quads from the positions at YEAR (proper motions applied;\n"
    "                   default: the catalogue epoch), near the epoch of the images to solve:\n"
    "                   the small classes' quads span a minute of arc or two, which decades\n"
    "                   of proper motion distort\n"
    "  --mag-limit MAG  leave out stars fainter than MAG\n"
    "  --region RA DEC RADIUS  keep only the stars within RADIUS degrees of (RA, DEC)\n"
    "  --no-quads       write stars.bin only (and remove older quad files)\n"
    "  --classes ...    quad-size classes to build (default all: 62.5_125, 125_250, ...,\n"
    "                   32000_64000); quad files of other classes are removed. A class\n"
    "                   whose stars would pass a quad file's 4194304 covers the sky\n"
    "                   regions densest in stars\n"
    "  --per-cell N     quads of a class from at most the N brightest stars per sky cell of\n"
    "                   the class's size (default 6; 0: no limit)\n"
    "  --threads N      worker threads (0 or less: one per processor)\n"
    "  --mag-column NAME  the magnitude column, e.g. phot_bp_mean_mag or Vmag (default: mag,\n"
    "                   else phot_g_mean_mag; in index files a default per series)\n"
    "  --columns ...    names of the fields' columns, e.g. ra=RAdeg,dec=DEdeg,mag=Vmag\n"
    "  --skip-bad-lines list bad lines and rows on standard error and leave them out instead\n"
    "                   of failing (stars without a position or magnitude are always left\n"
    "                   out, and counted)\n";

namespace {

// Accepts only text that from_chars consumes whole as a finite double, so an empty string,
// trailing characters such as "2000.0x", and "inf" or "nan" all fail. Unlike the CSV reader's
// number parser, a leading '+' is not skipped, so "+5" is refused here.
bool parse_double(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

// The same whole-text rule for integers. A value outside int's range makes from_chars report
// result_out_of_range, so "99999999999" fails instead of wrapping.
bool parse_int(const std::string& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last;
}

// Splits the text on commas into FIELD=COLUMN pairs and checks each field against
// star_field_names. A later pair for the same field overwrites an earlier one, so "mag=V,mag=G"
// maps mag to G. The first bad pair ends parsing with its error, and the pairs before it stay
// written into columns.
std::string parse_columns(const std::string& text, ColumnMap& columns) {
    std::size_t at = 0;
    // The <= bound lets a trailing empty piece be examined, so "ra=RA," yields an empty last pair
    // that the check below rejects. at passes size() only after the last piece has no comma after
    // it.
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string pair = text.substr(at, comma - at);
        const std::size_t eq = pair.find('=');
        // Rejects a pair with no '=', an empty field ("=RA") or an empty column name ("ra=").
        if (eq == std::string::npos || eq == 0 || eq + 1 == pair.size())
            return "--columns: \"" + pair + "\" is not FIELD=COLUMN";
        const std::string field = pair.substr(0, eq);
        bool known = false;
        for (const char* name : star_field_names) known = known || field == name;
        if (!known) return "--columns: unknown field \"" + field + "\" (ra, dec, pmra, pmdec, mag)";
        columns[field] = pair.substr(eq + 1);
        at = comma + 1;
    }
    return "";
}

// Turns a comma-separated list of class names into class numbers by exact comparison with
// quad_class_name. Duplicates are dropped and the result is sorted ascending, so naming the same
// class twice gives it once. classes is cleared first, so a second --classes replaces the first
// instead of adding to it.
std::string parse_classes(const std::string& text, std::vector<int>& classes) {
    classes.clear();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        const std::string name = text.substr(at, comma - at);
        int found = -1;
        for (int c = 0; c < quad_class_count; ++c)
            if (name == quad_class_name(c)) found = c;
        // An empty piece, from an empty argument or a doubled comma, matches no name and ends up
        // here.
        if (found < 0)
            return "--classes: unknown class \"" + name + "\" (" + quad_class_name(0) + ", " + quad_class_name(1) +
                   ", ... " + quad_class_name(quad_class_count - 1) + ")";
        if (std::find(classes.begin(), classes.end(), found) == classes.end()) classes.push_back(found);
        at = comma + 1;
    }
    std::sort(classes.begin(), classes.end());
    return "";
}

}  // namespace

// Walks the arguments once, left to right. An option that takes values reads them through value(k)
// and then moves i past them. A repeated option overwrites the earlier one, except --input, which
// accumulates. Checks that need the whole command line run after the loop. On an error return, o
// may already hold values from options seen before the error.
std::string parse_build_options(const std::vector<std::string>& args, BuildOptions& o) {
    bool have_input = false, have_out = false, install_default = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::size_t k) -> const std::string* {
            return i + k < args.size() ? &args[i + k] : nullptr;
        };
        auto missing = [&](int count) { return a + " needs " + std::to_string(count) + " value" + (count > 1 ? "s" : ""); };
        // Help wins only if it is reached before an earlier argument fails, so "--bogus --help"
        // reports the unknown argument.
        if (a == "--help" || a == "-h") return "help";
        if (a == "--no-quads") {
            o.quads = false;
        } else if (a == "--skip-bad-lines") {
            o.skip_bad_lines = true;
        } else if (a == "--install-default") {
            install_default = true;
        } else if (a == "--input" || a == "--out" || a == "--columns" || a == "--mag-column") {
            if (!value(1)) return missing(1);
            const std::string& v = *value(1);
            if (a == "--input") o.inputs.push_back(v), have_input = true;
            if (a == "--out") o.out_dir = v, have_out = true;
            if (a == "--mag-column") {
                if (v.empty()) return "--mag-column: the name must not be empty";
                o.columns["mag"] = v;
            }
            if (a == "--columns") {
                const std::string error = parse_columns(v, o.columns);
                if (!error.empty()) return error;
            }
            // Skips the consumed value so that it is not parsed as an argument itself.
            ++i;
        } else if (a == "--epoch" || a == "--mag-limit" || a == "--quad-epoch") {
            double v = 0.0;
            if (!value(1)) return missing(1);
            if (!parse_double(*value(1), v)) return a + ": \"" + *value(1) + "\" is not a finite number";
            if (a == "--epoch") o.epoch = v;
            else if (a == "--quad-epoch") o.quad_epoch = v;
            else o.mag_limit = v, o.has_mag_limit = true;
            ++i;
        } else if (a == "--threads") {
            if (!value(1)) return missing(1);
            // Any integer is accepted here, including zero and negatives, which the usage text
            // gives as one thread per processor.
            if (!parse_int(*value(1), o.threads)) return "--threads: \"" + *value(1) + "\" is not an integer";
            ++i;
        } else if (a == "--per-cell") {
            if (!value(1)) return missing(1);
            // parse_int may already have written o.per_cell when the negativity test fails, but
            // the error return ends parsing anyway.
            if (!parse_int(*value(1), o.per_cell) || o.per_cell < 0)
                return "--per-cell: \"" + *value(1) + "\" is not a count (0 or more)";
            ++i;
        } else if (a == "--classes") {
            if (!value(1)) return missing(1);
            const std::string error = parse_classes(*value(1), o.classes);
            if (!error.empty()) return error;
            ++i;
        } else if (a == "--region") {
            // All three values must be present and finite. A missing value reports that --region
            // needs 3 values, even when one or two were given.
            double v[3];
            for (int k = 0; k < 3; ++k) {
                if (!value(k + 1)) return missing(3);
                if (!parse_double(*value(k + 1), v[k])) return "--region: \"" + *value(k + 1) + "\" is not a finite number";
            }
            // RA is not range-checked. DEC must be a real latitude, and the !(v > 0) form rejects
            // zero and negative radii.
            if (v[1] < -90.0 || v[1] > 90.0) return "--region: DEC must lie within -90 ... 90";
            if (!(v[2] > 0.0)) return "--region: RADIUS must be above 0";
            o.has_region = true;
            o.region_ra = v[0], o.region_dec = v[1], o.region_radius = v[2];
            i += 3;
        } else {
            return "unknown argument \"" + a + "\"";
        }
    }
    // The default input goes after every --input, so its stars are the ones dropped when they
    // repeat stars of earlier inputs. An explicit --out still wins over the installed folder.
    if (install_default) {
        o.inputs.push_back(kDebianTycho2File);
        if (!have_out) o.out_dir = installed_catalogue_dir(executable_path()), have_out = true;
        have_input = true;
    }
    // These checks run after the --install-default step, which by itself satisfies both of them.
    if (!have_input) return "--input is required";
    if (!have_out) return "--out is required";
    // An empty path, such as --input "", fails here after parsing, not later when the file would
    // be read.
    for (const std::string& input : o.inputs)
        if (input.empty()) return "--input and --out must not be empty";
    if (o.out_dir.empty()) return "--input and --out must not be empty";
    return "";
}

// Copies only the options that govern reading into the reader's settings; out_dir, quads, classes,
// per_cell and threads are not part of them.
InputOptions input_options(const BuildOptions& o) {
    InputOptions in;
    in.columns = o.columns;
    in.skip_bad_lines = o.skip_bad_lines;
    in.rules.catalogue_epoch = o.epoch;
    in.rules.filter.has_mag_limit = o.has_mag_limit;
    in.rules.filter.mag_limit = o.mag_limit;
    in.rules.filter.has_region = o.has_region;
    in.rules.filter.region_ra = o.region_ra;
    in.rules.filter.region_dec = o.region_dec;
    in.rules.filter.region_radius = o.region_radius;
    return in;
}

}  // namespace vesquin
