#include "app/help_text.h"

#include "catalogue/catalogue_location.h"
#include "app/command_line.h"

#ifndef VESQUIN_VERSION
#define VESQUIN_VERSION "unknown"
#endif

namespace vesquin {

std::string help_text() {
    return usage_text() +
           "\n"
           "Native run (prints a key=value report on standard output):\n"
           "  --fits FILE         FITS image to solve\n"
           "  --stars FILE        text file of star positions x,y (pixels) instead of an image\n"
           "  --size NX NY        image size in pixels for --stars\n"
           "  --bin B             binning factor for star detection (default 1)\n"
           "  --scale S           scale hint, arcsec per pixel\n"
           "  --stars-out FILE    write the final star list (x,y,blob per line)\n"
           "  --epoch YEAR        observation epoch for proper motions (default 2026.0)\n"
           "  --threads N         worker threads (0: one per logical processor)\n"
           "  --local             prefer a quad index built around a known position\n"
           "  -d DIR              catalogue folder (stars.bin and quads_1000_2000_v2.bin)\n"
           "  --help, --version   print this text or the version and stop\n"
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
           "Exit codes: 0 solved, 1 no solution, 2 usage error or too few stars, 16 image\n"
           "unreadable, 32 catalogue file missing, 33 catalogue unreadable or failure during\n"
           "the search, 34 a result file not written.\n";
}

std::string version_text() { return std::string("vesquin ") + VESQUIN_VERSION + "\n"; }

}  // namespace vesquin
