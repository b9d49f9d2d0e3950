/*
 * Builds the help text as one string. It starts with the usage line and the native option lines
 * taken from the option tables. Fixed paragraphs follow on the legacy run, where the catalogue is
 * found, the header hints, the report's rotation and parity, and the exit codes. version_text
 * appends VESQUIN_VERSION when the build defines it.
 */
#include "app/help_text.h"

#include "catalogue/catalogue_location.h"
#include "app/command_line.h"
#include "app/option_table.h"

#ifndef VESQUIN_VERSION
// Without a build definition, version_text prints "vesquin unknown".
#define VESQUIN_VERSION "unknown"
#endif

namespace vesquin {

std::string help_text() {
    // Only the native option lines follow the option table. The legacy options, hint keywords and
    // exit codes here are fixed text. A worked case of the rotation rule: rot 30 gives "up is 150
    // degrees E of N" with parity=-1, and -30, that is 330, with parity=1.
    return usage_text() +
           "\n"
           "Native run (prints a key=value report on standard output):\n" +
           native_option_lines() +
           "\n"
           "Legacy run (given -f; results in FILE.ini, FILE.wcs and FILE.log beside the image):\n"
           "  -f FILE|DIR -r DEG -fov DEG -ra HOURS -spd DEG -z N -d DIR -o BASE\n"
           "  -sip -log -progress -update (see man vesquin)\n"
           "\n"
           "Catalogue folder when -d is not given: the program's folder or the folder of the\n"
           "name it was started by, when it holds stars.bin; else the installation's folder\n"
           "(PREFIX/share/vesquin/catalogue, by default " +
           std::string(kSystemCatalogueDir) +
           ").\n"
           "Build one with vesquin-catalogue (vesquin-catalogue --help).\n"
           "\n"
           "Hints: --ra/--dec/--radius and --scale (or --scale-low/--scale-high) narrow the\n"
           "search; without them a native run takes RA/DEC, OBJCTRA/OBJCTDEC or an existing\n"
           "WCS, SCALE/PIXSCALE or FOCALLEN with XPIXSZ (PIXSIZE1 x XBINNING), and DATE-OBS\n"
           "from the image header. When the hinted search fails the whole sky is searched\n"
           "(unless --no-fallback). The report's hint_* keys say which hints were used.\n"
           "\n"
           "Report: rot is the angle in degrees from east to the image's +x axis, counted\n"
           "through north; parity=-1 is the sky as seen (astrometry.net's \"pos\"), parity=1\n"
           "mirrored (\"neg\"). astrometry.net's \"up is X degrees E of N\" is 180 - rot with\n"
           "parity=-1 and -rot with parity=1 (modulo 360).\n"
           "\n"
           "Exit codes: 0 solved, 1 no solution, 2 usage error or too few stars, 3 --timeout\n"
           "ran out, 16 image unreadable, 32 catalogue file missing, 33 catalogue unreadable or\n"
           "failure during the search, 34 a result file not written. Every failure says why\n"
           "in one line on standard error.\n";
}

std::string version_text() { return std::string("vesquin ") + VESQUIN_VERSION + "\n"; }

}  // namespace vesquin
