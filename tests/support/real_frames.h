// Test and benchmark fixture: the real frames with reference solutions (manifest.csv,
// NAME.fits, NAME.wcs), a whole-sky catalogue built once per build tree, the check of a
// report against a reference through astropy, and the checks against image2xy's sources.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vesquin::test {

// One row of manifest.csv.
struct RealFrame {
    std::string name;
    int width = 0;
    int height = 0;
    double scale_arcsec_px = 0.0;
    double peer_blind_seconds = 0.0;
    double peer_hinted_seconds = 0.0;
};

// Reads DIR/manifest.csv (quoted fields with commas and doubled quotes allowed). Throws
// std::runtime_error naming the file when it cannot be read or lacks a column.
std::vector<RealFrame> read_real_manifest(const std::string& dir);

// True when /usr/bin/python3 imports astropy.
bool have_astropy();

// The catalogue built by the builder tool from `star_list` (a CSV, plain or gzip) with the
// builder options `extra_args` (e.g. a --region), kept in vq-real-cache beside the running
// program, keyed by the list's and the builder's size and time and the options, so that one
// build tree builds it once. Concurrent callers are safe (each builds in
// its own folder and moves it into place whole). Throws std::runtime_error with the
// builder's message when it fails.
std::string cached_star_list_catalogue(const std::string& builder_exe, const std::string& star_list,
                                       const std::vector<std::string>& extra_args = {});

// The decimal year of the image's DATE-OBS as text, or "" when it has none.
std::string image_epoch(const std::string& fits_path);

// The largest distance in pixels, over an 11 x 11 grid spanning the image, between a pixel
// and where the reference WCS puts the sky position the report's plate model gives it;
// NaN when the report holds no solution or the check cannot run.
double offset_from_reference_px(const std::string& report_text, const std::string& wcs_path, int width,
                                int height);

// True when image2xy (Debian's astrometry.net) can be run.
bool have_image2xy();

// An independent look at the sky, for references that reach where a frame shows no star:
// image2xy's sources placed through the reference and through each report's plate model,
// counted where they land within 1 px of a star of `star_list` (gzip CSV) at `epoch`.
struct SkyCounts {
    int reference = -1;           // -1: the check could not run
    std::vector<int> reports;     // one per report; -1 for an unsolved report
};
SkyCounts sources_on_stars(const std::string& fits_path, const std::string& wcs_path, const std::string& star_list,
                           double epoch, const std::vector<std::string>& report_texts);

// A detected star list (x, y in 0-based pixels) of a real frame judged against image2xy by
// tests/support/detection_yardstick.py: its figures by name (recall50, recall50_catalogue,
// catalogue_confirmed, spurious, spurious_same_depth, not_in_catalogue); empty when the
// check cannot run.
std::map<std::string, double> judge_detections(const std::string& fits_path, const std::string& wcs_path,
                                               const std::string& star_list, const std::vector<double>& x,
                                               const std::vector<double>& y);

}  // namespace vesquin::test
