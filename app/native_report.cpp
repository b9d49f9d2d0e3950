#include "app/native_report.h"

#include <cstdarg>
#include <cstdio>

namespace vesquin {

namespace {

// Appends printf-formatted text of any length.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed > 0) {
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, format, again);
        out.resize(start + static_cast<std::size_t>(needed));
    }
    va_end(again);
}

void append_run_groups(std::string& out, const ReportFacts& facts, const Solution& s) {
    append(out, "ok=%d\nstars=%zu\nnx=%d\nny=%d\nbin=%d\n", s.ok ? 1 : 0, facts.stars, facts.width, facts.height,
           facts.bin);
    // The counters are int32; "%ld" wants a long.
    const SolveStats& st = s.stats;
    append(out, "quads_tried=%ld\nhits=%ld\nscale_ok=%ld\nverified=%ld\nrejected=%ld\nbest_rejected=%.2f\nguesses=%d\n",
           static_cast<long>(st.quads_tried), static_cast<long>(st.hits), static_cast<long>(st.scale_ok),
           static_cast<long>(st.verified), static_cast<long>(st.rejected), st.best_rejected, st.guesses);
    append(out, "t_read=%.4f\nt_detect=%.4f\nt_load=%.4f\nt_prep=%.4f\nt_search=%.4f\nt_total=%.4f\nt_refit=%.4f\n",
           facts.t_read, facts.t_detect, facts.t_load, st.t_prep, st.t_search, st.t_total, facts.t_refit);
}

void append_solution_groups(std::string& out, const Solution& s) {
    append(out, "ra=%.8f\ndec=%.8f\nscale=%.8f\nrot=%.5f\nparity=%d\n", s.ra, s.dec, s.scale, s.rot, s.parity);
    append(out, "matched=%d\nrms=%.5f\nkmatch=%d\nnverify=%d\nlog10p=%.2f\nguess=%.6f\n", s.matched, s.rms, s.kmatch,
           s.nverify, s.log10p, s.guess);
    append(out, "ra0=%.17g\ndec0=%.17g\nnorm=%.17g\ncx=", s.ra0, s.dec0, s.norm);
    for (double c : s.cx) append(out, " %.17g", c);
    out += "\ncy=";
    for (double c : s.cy) append(out, " %.17g", c);
    out += "\n";
}

}  // namespace

std::string report_text(const ReportFacts& facts, const Solution& solution) {
    std::string out;
    append_run_groups(out, facts, solution);
    if (solution.ok) append_solution_groups(out, solution);
    return out;
}

void print_report(const ReportFacts& facts, const Solution& solution) {
    const std::string text = report_text(facts, solution);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vesquin
