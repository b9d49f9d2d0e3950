#include "app/requested_outputs.h"

#include <exception>

#include "fits/wcs_cards.h"
#include "fits/wcs_file.h"
#include "solve/tan_sip.h"
#include "writers/annotated_png.h"
#include "writers/matched_stars.h"
#include "writers/new_fits.h"

namespace vesquin {

namespace {

ReportEntry integer(const char* key, std::int64_t value) {
    ReportEntry e;
    e.key = key;
    e.kind = ReportEntry::Kind::integer;
    e.integer = value;
    return e;
}

ReportEntry number(const char* key, double value) {
    ReportEntry e;
    e.key = key;
    e.number = value;
    return e;
}

ReportEntry numbers(const char* key, const double* values, int count) {
    ReportEntry e;
    e.key = key;
    e.kind = ReportEntry::Kind::numbers;
    e.numbers.assign(values, values + count);
    return e;
}

// The solution's WCS cards: TAN-SIP for the JSON; for a new FITS file those of -update
// (linear unless -sip in a legacy run; a native run, which has no -sip, gets TAN-SIP).
FitsHeader solution_cards(const OutputSources& in, bool with_sip) {
    const int w = in.facts->width, h = in.facts->height;
    const TanSipWcs sip = export_tan_sip(*in.solution, w, h, 5);
    return wcs_cards(sip, centre_wcs(*in.solution, w, h), with_sip, in.command_line);
}

}  // namespace

std::vector<ReportEntry> report_entries(const ReportFacts& f, const Solution& s) {
    const SolveStats& st = s.stats;
    std::vector<ReportEntry> e = {
        integer("ok", s.ok ? 1 : 0), integer("stars", static_cast<std::int64_t>(f.stars)), integer("nx", f.width),
        integer("ny", f.height), integer("bin", f.bin), integer("quads_tried", st.quads_tried),
        integer("hits", st.hits), integer("scale_ok", st.scale_ok), integer("verified", st.verified),
        integer("rejected", st.rejected), number("best_rejected", st.best_rejected), integer("guesses", st.guesses),
        number("t_read", f.t_read), number("t_detect", f.t_detect), number("t_load", f.t_load),
        number("t_prep", st.t_prep), number("t_search", st.t_search), number("t_total", st.t_total),
        number("t_refit", f.t_refit)};
    if (!s.ok) return e;
    const std::vector<ReportEntry> solved = {
        number("ra", s.ra), number("dec", s.dec), number("scale", s.scale), number("rot", s.rot),
        integer("parity", s.parity), integer("matched", s.matched), number("rms", s.rms), integer("kmatch", s.kmatch),
        integer("nverify", s.nverify), number("log10p", s.log10p), number("guess", s.guess), number("ra0", s.ra0),
        number("dec0", s.dec0), number("norm", s.norm), numbers("cx", s.cx, 10), numbers("cy", s.cy, 10)};
    e.insert(e.end(), solved.begin(), solved.end());
    return e;
}

std::string json_text(const OutputSources& in) {
    const FitsHeader wcs = in.solution->ok ? solution_cards(in, true) : FitsHeader{};
    return json_report(report_entries(*in.facts, *in.solution), wcs);
}

std::optional<std::string> write_requested_outputs(const OutputSources& in) {
    const RunOptions& o = *in.options;
    std::optional<std::string> failed;
    auto note = [&failed](bool ok, const std::string& path) {
        if (!ok && !failed) failed = path;
    };
    if (!o.json_path.empty() && o.json_path != "-") note(write_file_atomically(o.json_path, json_text(in)), o.json_path);
    if (!in.solution->ok) return failed;
    if (!o.new_fits_path.empty())
        note(in.image != nullptr &&
                 write_new_fits(o.new_fits_path, *in.image, solution_cards(in, o.sip || !o.legacy())),
             o.new_fits_path);
    if (o.matches_path.empty() && o.annotate_path.empty()) return failed;
    std::vector<MatchedStar> matched;
    try {
        if (in.catalogue != nullptr)
            matched = final_fit_stars(*in.solution, *in.catalogue, *in.x, *in.y, in.facts->width, in.facts->height);
    } catch (const std::exception&) {
        note(false, o.matches_path.empty() ? o.annotate_path : o.matches_path);
        return failed;
    }
    if (!o.matches_path.empty()) note(write_file_atomically(o.matches_path, matches_csv(matched)), o.matches_path);
    if (!o.annotate_path.empty())
        note(in.image != nullptr && write_annotated_png(o.annotate_path, *in.image, *in.x, *in.y, matched, *in.solution),
             o.annotate_path);
    return failed;
}

}  // namespace vesquin
