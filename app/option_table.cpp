/*
 * Holds the command line's option table and serves it three ways: the whole list, a lookup by
 * exact name, and the native options laid out for --help. Each entry gives the number of values
 * the option takes behind its name, so a parser can consume that many following words. The native
 * options come first and the single-dash legacy options last; the legacy ones carry an empty
 * meaning and the help formatter skips them. The table is a constant vector at namespace scope, so
 * the pointers that find_option returns stay valid for the whole run.
 */
#include "app/option_table.h"

namespace vesquin {

namespace {

// clang-format off
const std::vector<OptionInfo> kOptions = {
    {"--fits", 1, "FILE", "image to solve (FITS, TIFF, PNG or JPEG)", false},
    {"--stars", 1, "FILE", "star positions instead of an image: x,y text, --stars-out's files, an ASCII table or image2xy's FITS table", false},
    {"--size", 2, "NX NY", "image size in pixels for --stars (a FITS table's IMAGEW/IMAGEH when absent)", false},
    {"--ra", 1, "RA", "right ascension of the field: degrees (83.82), or hours when sexagesimal (05:35:17.3)", false},
    {"--dec", 1, "DEC", "declination of the field: degrees, decimal or sexagesimal (-05:23:28)", false},
    {"--radius", 1, "DEG", "search radius around --ra/--dec or the header's position (default 10)", false},
    {"--scale", 1, "S", "scale hint, arcsec per pixel (searched within 15%, then every scale)", false},
    {"--scale-low", 1, "S", "lowest scale to search, arcsec per pixel (with --scale-high)", false},
    {"--scale-high", 1, "S", "highest scale to search, arcsec per pixel (with --scale-low)", false},
    {"--parity", 1, "P", "normal (parity=-1: the sky as seen, east left of north up) or mirrored (parity=1)", false},
    {"--timeout", 1, "SECONDS", "stop the search after this wall-clock time (exit code 3)", false},
    {"--no-header-hints", 0, "", "ignore the position, scale and date in the image header", false},
    {"--no-fallback", 0, "", "do not search the whole sky when the hinted search fails", false},
    {"--bin", 1, "B", "binning factor for star detection (default 1)", false},
    {"--epoch", 1, "YEAR", "observation epoch for proper motions (default: DATE-OBS, else 2026.0)", false},
    {"--stars-out", 1, "FILE", "write the final star list (x,y,blob per line)", false},
    {"--json", 1, "FILE", "write the report as JSON (\"-\": on standard output instead of key=value)", false},
    {"--matches", 1, "FILE", "write the stars of the final fit as CSV", false},
    {"--annotate", 1, "FILE", "write a PNG of the image with the matched stars and a sky grid", false},
    {"--new-fits", 1, "FILE", "write a copy of the image with the solution's WCS", false},
    {"--threads", 1, "N", "worker threads (0: one per logical processor)", false},
    {"--max-pixels", 1, "N", "pixels a TIFF, PNG, JPEG or compressed FITS image may have (default: 16777216, or 32 per byte of the file, up to 2^30)", false},
    {"--local", 0, "", "prefer a quad index built around a known position", false},
    {"-d", 1, "DIR", "catalogue folder (stars.bin and the quad index files)", false},
    {"--help", 0, "", "print this text and stop", false},
    {"--version", 0, "", "print the version and stop", false},
    {"-f", 1, "FILE|DIR", "", true},
    {"-r", 1, "DEG", "", true},
    {"-fov", 1, "DEG", "", true},
    {"-ra", 1, "HOURS", "", true},
    {"-spd", 1, "DEG", "", true},
    {"-z", 1, "N", "", true},
    {"-o", 1, "BASE", "", true},
    {"-sip", 0, "", "", true},
    {"-log", 0, "", "", true},
    {"-progress", 0, "", "", true},
    {"-update", 0, "", "", true},
    {"-wcs", 0, "", "", true},
    {"-check", 0, "", "", true},
    {"-s", 1, "V", "", true},
    {"-t", 1, "V", "", true},
    {"-m", 1, "V", "", true},
    {"-D", 1, "V", "", true},
    {"-speed", 1, "V", "", true},
};
// clang-format on

}  // namespace

const std::vector<OptionInfo>& option_table() { return kOptions; }

// Linear scan with exact, case-sensitive comparison: the first entry whose name equals the word
// wins. An unknown word, or a shortened one such as "--fit" for "--fits", gives null.
const OptionInfo* find_option(const std::string& name) {
    for (const OptionInfo& o : kOptions)
        if (name == o.name) return &o;
    return nullptr;
}

std::string native_option_lines() {
    // The help lines are plain text, so the meanings line up only because every head is padded to
    // this fixed width.
    constexpr std::size_t kColumn = 22;  // where the meanings start
    std::string out;
    for (const OptionInfo& o : kOptions) {
        if (o.legacy) continue;
        // Two leading blanks indent every line, and they count toward the column.
        std::string head = std::string("  ") + o.name;
        // An empty args string adds nothing, so an option without values shows only its name.
        if (*o.args) head += std::string(" ") + o.args;
        // "  --fits FILE" is 13 characters; 13 + 1 < 22, so 9 blanks pad it to column 22. "
        // --no-header-hints" is 19 characters and gets 3 blanks. A head of 21 or more characters
        // gets two blanks instead, which keeps at least that gap even past the column.
        head += head.size() + 1 < kColumn ? std::string(kColumn - head.size(), ' ') : std::string("  ");
        out += head + o.meaning + "\n";
    }
    return out;
}

}  // namespace vesquin
