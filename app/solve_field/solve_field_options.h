// The command line of vesquin-solve-field: the options programs pass to astrometry.net's
// solve-field, in one table.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace vesquin {

struct SolveFieldOptions {
    std::vector<std::string> inputs;  // images or xylists, solved one after another
    // Output names; "%s" stands for the base name, "none" writes nothing.
    std::string dir;                  // --dir: the folder of the default names
    std::string out_base;             // --out: the base name instead of the input's
    std::string wcs = "%s.wcs";
    std::string solved = "%s.solved";
    std::string new_fits = "%s.new";
    std::string corr = "%s.corr";
    std::string axy = "%s.axy";
    std::string plot = "%s-ngc.png";      // the annotated picture of a solved frame
    std::string objs_plot = "%s-objs.png";  // the detections of a frame that did not solve
    bool overwrite = false;
    bool no_plots = false;
    bool crpix_center = false;
    bool guess_scale = false;
    // Hints. Scale bounds in scale_units (0: not given); a position when ra and dec are given.
    std::string scale_units = "degwidth";
    double scale_low = 0.0;
    double scale_high = 0.0;
    double ra_deg = NAN;
    double dec_deg = NAN;
    double radius_deg = NAN;
    int downsample = 0;
    int parity = 0;                   // as the report's parity: -1 pos, +1 neg, 0 both
    double cpulimit_s = 0.0;
    // xylist inputs.
    int width = 0;
    int height = 0;
    std::string x_column = "X";
    std::string y_column = "Y";
    std::string sort_column;
    bool sort_ascending = false;
    // Vesquin's own.
    std::string catalogue_dir;        // --catalogue
    int threads = 0;                  // --threads; 0 automatic
    bool help = false;
    bool version = false;
    std::vector<std::string> ignored;  // options accepted but not honoured, for the notes
};

// Given the process arguments. Fills `options`; returns "" or the one-line message for
// standard error (an unknown option, a missing or malformed value, no input). Accepts
// getopt's forms: "--name value", "--name=value", "-x value", "-xvalue" and grouped flags.
std::string parse_solve_field_options(int argc, const char* const* argv, SolveFieldOptions& options);

// Given an --ra or --dec text: degrees, or sexagesimal "hh:mm:ss" (hours, for ra) and
// "[+-]dd:mm:ss". Returns false when it is neither.
bool parse_angle(const std::string& text, bool hours, double& degrees);

// The usage text of --help.
std::string solve_field_help();

}  // namespace vesquin
