/*
 * Writes the optional result files of a finished frame. The new FITS copy, the matches CSV and the
 * annotated PNG need a fit: they are written only when the frame solved and has a WCS, and the
 * FITS and PNG also need the image still held in the frame. The JSON file is written for every
 * frame, last, from facts taken after the other files. A failed write is noted, but the remaining
 * files are still attempted.
 */
#include "app/requested_outputs.h"

#include "app/bayer_mosaic.h"
#include "fits/wcs_file.h"
#include "writers/annotated_png.h"
#include "writers/json_report.h"
#include "writers/matches_csv.h"
#include "writers/new_fits.h"

namespace vesquin {

PictureOptions picture_options(const FrameResult& frame) {
    PictureOptions options;
    options.bayer_mosaic = is_bayer_mosaic(frame.header);
    return options;
}

std::string json_text(const FrameResult& frame, const ReportFacts& facts) {
    // An unsolved frame has no WCS, so its JSON carries an empty header.
    return json_report(report_entries(facts, frame.solution), frame.wcs ? frame.wcs->cards(true) : FitsHeader{});
}

std::optional<std::string> write_requested_outputs(const RunOptions& o, const FrameResult& frame,
                                                   ReportFacts& facts) {
    std::optional<std::string> failed;
    // Keeps only the first failing path; later failures of these three files are not recorded.
    auto note = [&failed](bool ok, const std::string& path) {
        if (!ok && !failed) failed = path;
    };
    if (frame.solution.ok && frame.wcs) {
        // The cards of -update: linear unless -sip in a legacy run; a native run, which has
        // no -sip, gets TAN-SIP.
        if (!o.new_fits_path.empty())
            note(frame.image && write_new_fits(o.new_fits_path, *frame.image, frame.wcs->cards(o.sip || !o.legacy())),
                 o.new_fits_path);
        const std::vector<MatchedStar>& matched = frame.solution.matched_stars;
        if (!o.matches_path.empty()) note(write_file_atomically(o.matches_path, matches_csv(matched)), o.matches_path);
        if (!o.annotate_path.empty())
            note(frame.image && write_annotated_png(o.annotate_path, *frame.image, frame.stars.x, frame.stars.y,
                                                    matched, frame.solution, picture_options(frame)),
                 o.annotate_path);
    }
    facts = frame.facts();
    // "-" is left to the report step on standard output. A JSON failure replaces any path noted
    // before, so that path is the one returned.
    if (!o.json_path.empty() && o.json_path != "-" && !write_file_atomically(o.json_path, json_text(frame, facts)))
        failed = o.json_path;
    return failed;
}

}  // namespace vesquin
