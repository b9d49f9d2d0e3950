/*
 * Writes one frame's result files and reports the first path whose write failed, carrying on with
 * the rest. Fluxes come from measuring the image, or for xylists from the given column. The axy
 * file is written whatever the outcome. An unsolved frame gets the detections picture, and a
 * solved one gets the WCS, new FITS, corr and annotated picture, then the .solved marker last.
 */
#include "app/solve_field/solve_field_outputs.h"

#include "app/requested_outputs.h"
#include "app/solve_field/source_photometry.h"
#include "app/solve_field/source_tables.h"
#include "fits/header_cards.h"
#include "fits/wcs_file.h"
#include "solve/recentred_solution.h"
#include "writers/annotated_png.h"
#include "writers/new_fits.h"

namespace vesquin {

std::optional<std::string> write_solve_field_outputs(const SolveFieldOptions& o, const OutputNames& names,
                                                     const FrameResult& frame, const std::vector<double>* xylist_flux,
                                                     const std::string& command_line) {
    std::optional<std::string> failed;
    // Keeps only the first failing path; later failures do not replace it.
    auto note = [&failed](bool ok, const std::string& path) {
        if (!ok && !failed) failed = path;
    };
    SourceFluxes fluxes;
    // With neither an image nor xylist fluxes, fluxes stays empty.
    if (frame.image) fluxes = measure_sources(*frame.image, frame.stars);
    else if (xylist_flux != nullptr) fluxes.flux = *xylist_flux;
    if (!names.axy.empty())
        note(write_axy_file(names.axy, frame.stars, fluxes, frame.width, frame.height), names.axy);

    // Returning here never writes .solved, so its absence marks an unsolved frame.
    if (!frame.solution.ok || !frame.wcs) {
        if (frame.image && !names.objs_plot.empty())
            note(write_detections_png(names.objs_plot, *frame.image, frame.stars.x, frame.stars.y,
                                      picture_options(frame)),
                 names.objs_plot);
        return failed;
    }
    const Solution& solution = frame.solution;
    // With --crpix-center the solution is recentred on the image and its WCS rebuilt. Otherwise
    // the WCS already made for the frame is reused.
    const SolutionWcs wcs = o.crpix_center
                                ? solution_wcs(recentred_solution(solution, frame.width, frame.height), frame.width,
                                               frame.height, command_line)
                                : *frame.wcs;
    // The same SIP cards go into .wcs and .new; only .wcs also gets IMAGEW and IMAGEH.
    const FitsHeader cards = wcs.cards(true);
    if (!names.wcs.empty()) {
        FitsHeader with_size = cards;
        with_size.push_back(format_card("IMAGEW", std::to_string(frame.width), "Image width, in pixels."));
        with_size.push_back(format_card("IMAGEH", std::to_string(frame.height), "Image height, in pixels."));
        note(write_wcs_file(names.wcs, with_size, FitsHeader{}), names.wcs);
    }
    if (frame.image && !names.new_fits.empty())
        note(write_new_fits(names.new_fits, *frame.image, cards), names.new_fits);
    if (!names.corr.empty())
        note(write_corr_file(names.corr, solution, frame.width, frame.height, frame.stars, fluxes), names.corr);
    if (frame.image && !names.plot.empty())
        note(write_annotated_png(names.plot, *frame.image, frame.stars.x, frame.stars.y, solution.matched_stars,
                                 solution, picture_options(frame)),
             names.plot);
    // Written only when no earlier write failed. The marker holds the single byte 0x01.
    if (!failed && !names.solved.empty()) note(write_file_atomically(names.solved, std::string(1, '\x01')), names.solved);
    return failed;
}

}  // namespace vesquin
