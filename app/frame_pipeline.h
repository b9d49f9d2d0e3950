// One frame solved from its input to its solution, the same steps under the command line
// and the Python package: reading (any image kind, FITS bytes in memory, or a star list),
// the hint checks, the catalogue, the local-index choice, detection and search over the
// binning factors, and the WCS of a solution. The front ends translate their arguments into
// a FrameRequest and write their outputs from the FrameResult.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/legacy_hints.h"
#include "app/message_log.h"
#include "app/report_keys.h"
#include "app/run_hints.h"
#include "app/shared_catalogue.h"
#include "app/solution_wcs.h"
#include "catalogue/sky_hint.h"
#include "formats/pixel_limit.h"
#include "detect/star_list.h"
#include "fits/fits_header.h"
#include "fits/fits_image.h"
#include "solve/solution.h"

namespace vesquin {

struct FrameRequest {
    // The input, one of: an image file of any kind (image_path), a FITS file in memory
    // (image_bytes, named image_name in messages), or a star list with the image size.
    std::string image_path;
    std::vector<unsigned char> image_bytes;
    std::string image_name;
    std::optional<StarList> stars;  // 0-based full-resolution pixels
    std::int32_t width = 0;         // of a star list, pixels
    std::int32_t height = 0;
    PixelLimit pixel_limit;         // --max-pixels: the pixels a decoded image may declare
    // Hints; the pipeline checks them (an unusable one counts as none).
    double scale_hint = 0.0;        // arcsec per full-resolution pixel; 0: none
    SkyHint area;                   // radius 180 or more: the whole sky
    double epoch = 2026.0;          // observation epoch, decimal year
    std::int32_t bin = 1;           // factor of the first detection attempt; below 1 taken as 1
    // A legacy run: the hints above are replaced by those of these options and the image
    // header (scale_hint and epoch stay the fallbacks), announced in the messages, and a
    // search at a factor above 1 that fails is retried at full resolution.
    std::optional<LegacyHintSources> legacy;
    bool retry_at_full_resolution = false;  // the retry without the legacy hints (Python)
    bool prefer_local = false;      // --local: a local quad index wherever a position is known
    bool update_in_place = false;   // -update: an image whose header cannot be rewritten stops the run
    // Hints beyond the ones above (a legacy run reads only parity and timeout of these).
    double scale_low = 0.0;         // arcsec per full-resolution pixel: the range searched; both
    double scale_high = 0.0;        //   usable with low <= high, else no range
    int parity = 0;                 // the report's parity: -1 the sky as seen, +1 mirrored; 0 either
    double timeout = 0.0;           // wall-clock seconds from the start of solve_frame; 0 or less: none
    bool header_hints = false;      // the header's position, scale and DATE-OBS fill the hints not given
    double header_radius = 10.0;    // degrees searched around a position read from the header
    bool epoch_given = false;       // `epoch` was given: DATE-OBS is not read
    bool fallback = false;          // a search with a position or scale hint that fails searches blind
    // The catalogue: one opened and shared by the process, else the folder to open.
    std::shared_ptr<const SharedCatalogue> catalogue;
    std::string catalogue_dir;
    std::string command_line;       // recorded in the WCS cards
};

// The timings of a run, seconds (t0: the run clock start, now_seconds()).
struct RunTimings {
    double t0 = 0.0;
    double t_read = 0.0;
    double t_detect = 0.0;
    double t_load = 0.0;
    double t_quads = 0.0;
    double t_refit = 0.0;
};

struct FrameResult {
    // 0 solved, 1 no solution (searched); the run stopped early: 2 too few stars, 16 image
    // unreadable or cut short while read, 32 catalogue file missing, 33 catalogue unreadable
    // or a failure during detection and search, 34 -update on an image it cannot update,
    // 3 the timeout ran out (nothing found stands). The reason is the last message of the log.
    int code = 1;
    std::int32_t width = 0;  // pixels
    std::int32_t height = 0;
    std::int32_t bin = 1;    // factor of the first detection attempt
    StarList stars;          // the list searched last
    std::string warning;     // the search's warning, if any
    HintsUsed hints;         // what the search was given and where each came from
    Solution solution;
    std::optional<SolutionWcs> wcs;  // when solved
    RunTimings timings;
    FitsHeader header;       // the image's cards (empty for a star list)
    std::vector<unsigned char> image_bytes;  // the request's bytes, which `image` reads
    // The image, still open for the outputs (none for a star list or an unreadable one).
    // Declared last, so that it is released first.
    std::optional<FitsImage> image;

    bool searched() const { return code <= 1; }
    // The report's facts; t_wall is the time since t0 at this call.
    ReportFacts facts() const;
};

// Given the request (moved in) and the run's message log. Returns the result; messages
// (legacy banner and hints, "Binning ...", errors) go to the log as the run goes. Never
// throws for a bad input, hint or catalogue: the code and the last message say what went
// wrong.
FrameResult solve_frame(FrameRequest request, MessageLog& log);

}  // namespace vesquin
