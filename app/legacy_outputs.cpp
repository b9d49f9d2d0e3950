/*
 * Finishes a legacy run after its search. It writes the .wcs file, rewrites the image header when
 * asked, prints the summary and returns the exit code through results.finish. The order matters.
 * The outputs are claimed first, and the .wcs file is written before the image is touched. The
 * image is released before its header is replaced. Any output failure finishes with 34.
 */
#include "app/legacy_outputs.h"

#include <exception>

#include "fits/header_update.h"
#include "fits/wcs_cards.h"
#include "fits/wcs_file.h"
#include "platform/process.h"

namespace vesquin {

namespace {

// The image's cards less its WCS cards, in order, then the new WCS cards.
FitsHeader updated_header(const FitsHeader& header, const FitsHeader& wcs) {
    // The image's old WCS cards are dropped and the new ones appended last, so the two sets never
    // sit together. All other cards keep their order.
    FitsHeader cards;
    for (const auto& card : header)
        if (!is_wcs_card(card)) cards.push_back(card);
    cards.insert(cards.end(), wcs.begin(), wcs.end());
    return cards;
}

void print_summary(const RunOptions& options, const Solution& solution, const CentreWcs& centre,
                   const TanSipWcs& sip, const std::string& warning, const RunTimings& timings, double total,
                   MessageLog& log) {
    log.message("Solution found: RA %.6f Dec %+.6f (deg, image centre), scale %.4f\"/px, rotation %.2f deg, %s\n",
                centre.crval1, centre.crval2, solution.scale, solution.rot,
                solution.parity > 0 ? "not mirrored" : "mirrored");
    log.message("Fit: %d stars, rms %.3f\"; header vs fit %.1e\", inverse %.1e px\n", solution.matched,
                solution.rms, sip.max_fit_error, sip.max_inverse_error);
    // total runs from t0 to the start of write_legacy_outputs, so the time spent writing files is
    // not included. The solve figure comes from the solution's own statistics.
    log.message("Solved in %.2f s (read %.2f, detect %.2f, quads %.2f, solve %.2f, refit %.2f)\n", total,
                timings.t_read, timings.t_detect, timings.t_quads, solution.stats.t_total, timings.t_refit);
    // The search counters are printed only with the progress option.
    if (options.progress)
        log.message("Quads tried %ld, code hits %ld, verified %ld\n", static_cast<long>(solution.stats.quads_tried),
                    static_cast<long>(solution.stats.hits), static_cast<long>(solution.stats.verified));
    if (!warning.empty()) log.message("%s\n", warning.c_str());
}

}  // namespace

int write_legacy_outputs(const RunOptions& options, const Solution& solution, const SolutionWcs* wcs,
                         const FitsHeader& header, const std::string& warning, MessageLog& log,
                         const ResultFiles& results, const std::function<void()>& release_image,
                         const RunTimings& timings) {
    // Measured before any file is written, so both the failure line and the summary report the
    // same time.
    const double total = now_seconds() - timings.t0;
    // A solution without WCS cards counts as no solution. It finishes with code 1 and writes no
    // file.
    if (!solution.ok || wcs == nullptr) {
        log.message("No solution found (%ld quads tried). Time %.2f s\n", static_cast<long>(solution.stats.quads_tried),
                    total);
        return results.finish(1, nullptr);
    }
    // When the outputs cannot be claimed, nothing is written and the run ends with 34.
    if (!results.claim_outputs()) return results.finish(34, nullptr);
    const FitsHeader cards = wcs->cards(options.sip);

    // The .wcs file first: when it cannot be written the image is left alone.
    if (!write_wcs_file(options.output_base + ".wcs", cards, header)) {
        log.message("Error writing %s.wcs\n", options.output_base.c_str());
        return results.finish(34, nullptr);
    }
    if (options.update) {
        const FitsHeader new_header = updated_header(header, cards);
        release_image();  // the file must not be mapped while it is replaced
        try {
            update_fits_header(options.file, header, new_header);
        } catch (const std::exception& e) {
            log.message("Error updating the header: %s\n", e.what());
            return results.finish(34, nullptr);  // finish removes the .wcs file written above
        }
    }
    print_summary(options, solution, wcs->centre, wcs->tan_sip, warning, timings, total, log);
    // Only a complete success passes the centre to finish.
    return results.finish(0, &wcs->centre);
}

}  // namespace vesquin
