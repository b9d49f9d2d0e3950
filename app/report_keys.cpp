/*
 * Defines the report's key table and turns it into values or text. Each key pairs a printf format
 * with a function that reads one value from the run's facts or its solution and returns it as a
 * ReportEntry: an integer, a number or a list of ten numbers. report_entries gathers those entries
 * for the other report forms, and report_text prints them as key=value lines. Both walk the table
 * in the same order and drop the solved-only keys when the solution is not ok, so the two forms
 * list the same keys. Each value is formatted with its key's format through a variadic appender
 * that grows the string to whatever length is needed.
 */
#include "app/report_keys.h"

#include <cstdarg>
#include <cstdio>

namespace vesquin {

namespace {

ReportEntry integer(std::int64_t value) {
    ReportEntry e;
    e.kind = ReportEntry::Kind::integer;
    // Stored as 64 bits so that every counter and size fits; the "%lld" formats of the integer
    // keys read it back as long long.
    e.integer = value;
    return e;
}

ReportEntry number(double value) {
    ReportEntry e;
    e.number = value;
    return e;
}

// The reference-to-array parameter accepts only arrays of exactly ten doubles, so cx and cy must
// keep that length to compile; all ten are copied in order.
ReportEntry numbers(const double (&values)[10]) {
    ReportEntry e;
    e.kind = ReportEntry::Kind::numbers;
    e.numbers.assign(std::begin(values), std::end(values));
    return e;
}

using F = const ReportFacts&;
using S = const Solution&;

// The counters are int32 and printed as plain decimal numbers; floats with the precision of
// their format.
const std::vector<ReportKey> kKeys = {
    {"ok", "1 when solved, else 0", "", "%lld", false, [](F, S s) { return integer(s.ok ? 1 : 0); }},
    {"stars", "stars in the final star list", "", "%lld", false,
     [](F f, S) { return integer(static_cast<std::int64_t>(f.stars)); }},
    {"nx", "image width", "px", "%lld", false, [](F f, S) { return integer(f.width); }},
    {"ny", "image height", "px", "%lld", false, [](F f, S) { return integer(f.height); }},
    {"bin", "binning factor of the run", "", "%lld", false, [](F f, S) { return integer(f.bin); }},
    {"quads_tried", "image quads whose codes were looked up", "", "%lld", false,
     [](F, S s) { return integer(s.stats.quads_tried); }},
    {"hits", "catalogue quads returned by code lookups", "", "%lld", false,
     [](F, S s) { return integer(s.stats.hits); }},
    {"scale_ok", "hits whose hypothesis passed the scale test", "", "%lld", false,
     [](F, S s) { return integer(s.stats.scale_ok); }},
    {"verified", "hypotheses scored by the binomial test", "", "%lld", false,
     [](F, S s) { return integer(s.stats.verified); }},
    {"rejected", "hypotheses rejected at or after verification", "", "%lld", false,
     [](F, S s) { return integer(s.stats.rejected); }},
    {"best_rejected", "highest score of a rejected hypothesis", "-log10 p", "%.2f", false,
     [](F, S s) { return number(s.stats.best_rejected); }},
    {"guesses", "searches run by the scale sweep", "", "%lld", false, [](F, S s) { return integer(s.stats.guesses); }},
    {"t_read", "opening the image (0 for a star list)", "s", "%.4f", false, [](F f, S) { return number(f.t_read); }},
    {"t_detect", "binning and detection, every pass", "s", "%.4f", false, [](F f, S) { return number(f.t_detect); }},
    {"t_load", "opening the catalogue", "s", "%.4f", false, [](F f, S) { return number(f.t_load); }},
    {"t_prep", "preparing the search", "s", "%.4f", false, [](F, S s) { return number(s.stats.t_prep); }},
    {"t_search", "from the end of preparation to acceptance", "s", "%.4f", false,
     [](F, S s) { return number(s.stats.t_search); }},
    {"t_total", "the whole search (or scale sweep)", "s", "%.4f", false, [](F, S s) { return number(s.stats.t_total); }},
    {"t_refit", "the refit after a solve at a factor above 1", "s", "%.4f", false,
     [](F f, S) { return number(f.t_refit); }},
    {"ra", "right ascension of the image centre", "deg", "%.8f", true, [](F, S s) { return number(s.ra); }},
    {"dec", "declination of the image centre", "deg", "%.8f", true, [](F, S s) { return number(s.dec); }},
    {"scale", "scale at the image centre", "arcsec/px", "%.8f", true, [](F, S s) { return number(s.scale); }},
    {"rot", "rotation at the image centre", "deg", "%.5f", true, [](F, S s) { return number(s.rot); }},
    {"parity", "+1 or -1", "", "%lld", true, [](F, S s) { return integer(s.parity); }},
    {"matched", "star pairs of the final fit", "", "%lld", true, [](F, S s) { return integer(s.matched); }},
    {"rms", "rms residual of those pairs", "arcsec", "%.5f", true, [](F, S s) { return number(s.rms); }},
    {"kmatch", "image stars matched at verification", "", "%lld", true, [](F, S s) { return integer(s.kmatch); }},
    {"nverify", "catalogue stars counted at verification", "", "%lld", true,
     [](F, S s) { return integer(s.nverify); }},
    {"log10p", "verification score", "-log10 p", "%.2f", true, [](F, S s) { return number(s.log10p); }},
    {"guess", "trial scale of the sweep that solved, else 0", "arcsec/px", "%.6f", true,
     [](F, S s) { return number(s.guess); }},
    {"ra0", "tangent point of the plate model", "deg", "%.17g", true, [](F, S s) { return number(s.ra0); }},
    {"dec0", "tangent point of the plate model", "deg", "%.17g", true, [](F, S s) { return number(s.dec0); }},
    {"norm", "pixel normalisation, max(W, H) / 2", "px", "%.17g", true, [](F, S s) { return number(s.norm); }},
    {"cx", "cubic coefficients of xi", "arcsec", "%.17g", true, [](F, S s) { return numbers(s.cx); }},
    {"cy", "cubic coefficients of eta", "arcsec", "%.17g", true, [](F, S s) { return numbers(s.cy); }},
    {"t_wall", "the whole run up to its report, reading included", "s", "%.4f", false,
     [](F f, S) { return number(f.t_wall); }},
    {"t_verify", "verification's share of t_total", "s", "%.4f", false,
     [](F, S s) { return number(s.stats.t_verify); }},
};

// Appends printf-formatted text of any length.
void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Measures first with a null buffer, then formats straight into the string. The first vsnprintf
// consumes args, so the copy made with va_copy feeds the second call.
void append(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative result (an encoding error) or an empty result appends nothing.
    if (needed > 0) {
        const std::size_t start = out.size();
        // One extra byte makes room for the terminator that vsnprintf always writes; the resize
        // below drops it again. For example, 1.5 in "%.2f" gives needed = 4: the string grows by
        // 5, "1.50" and its null are written, then it shrinks by 1.
        out.resize(start + static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(needed) + 1, format, again);
        out.resize(start + static_cast<std::size_t>(needed));
    }
    va_end(again);
}

// The formats come from the table, not from the caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void append_value(std::string& out, const char* format, const ReportEntry& e) {
    if (e.kind == ReportEntry::Kind::integer) {
        // The cast matches the "%lld" of every integer key on every platform.
        append(out, format, static_cast<long long>(e.integer));
    } else if (e.kind == ReportEntry::Kind::number) {
        append(out, format, e.number);
    } else {
        // Each number gets a leading blank, so cx prints as "cx= v1 v2 ... v10" with ten values.
        for (double v : e.numbers) {
            out += ' ';
            append(out, format, v);
        }
    }
}
#pragma GCC diagnostic pop

}  // namespace

const std::vector<ReportKey>& report_keys() { return kKeys; }

// An unsolved run gets 21 entries (the 19 run, counter and time keys, plus t_wall and t_verify); a
// solved run gets all 37.
std::vector<ReportEntry> report_entries(const ReportFacts& facts, const Solution& solution) {
    std::vector<ReportEntry> entries;
    for (const ReportKey& k : kKeys) {
        if (k.solved_only && !solution.ok) continue;
        // The value functions leave the key unset; the table's name is filled in afterwards, so
        // each name is spelt in one place only.
        ReportEntry e = k.value(facts, solution);
        e.key = k.name;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Calls each key's value function afresh rather than reusing report_entries, but walks the same
// table with the same filter, so its lines match those entries.
std::string report_text(const ReportFacts& facts, const Solution& solution) {
    std::string out;
    for (const ReportKey& k : kKeys) {
        if (k.solved_only && !solution.ok) continue;
        out += k.name;
        out += '=';
        append_value(out, k.format, k.value(facts, solution));
        out += '\n';
    }
    return out;
}

}  // namespace vesquin
