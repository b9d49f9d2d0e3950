/*
 * Turns the input paths into one star list. Each path is expanded to its files, and each file's
 * kind is told from its first bytes. Each file is then read through a StarSink into a list, and
 * the lists are merged with later duplicates dropped. The table files of one input share one list,
 * while each index file gets its own, so duplicates are dropped only between lists and never
 * between rows of one export. The InputsSummary is filled along the way: per-input star counts,
 * one described line per input, row counts and bad rows skipped.
 */
#include "tools/catalogue_builder/star_inputs.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/files.h"
#include "tools/catalogue_builder/csv_stars.h"
#include "tools/catalogue_builder/fits_table_stars.h"
#include "tools/catalogue_builder/index_stars.h"
#include "tools/catalogue_builder/merge_inputs.h"

namespace vesquin {

namespace {

[[noreturn]] void cannot_open(const std::string& path) {
    // Debian's Tycho-2 index path gets a hint that names the package providing it.
    if (path == kDebianTycho2File)
        throw std::runtime_error("cannot open " + path + " (install the package astrometry-data-tycho2-07-littleendian)");
    throw std::runtime_error("cannot open " + path);
}

// The first bytes of the content (decompressed when gzip; zlib passes plain files through).
std::string content_start(const std::string& path, int bytes) {
    // gzopen also reads plain files unchanged, so one call serves compressed and plain inputs.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    std::string start(static_cast<std::size_t>(bytes), '\0');
    const int n = gzread(file, start.data(), static_cast<unsigned>(bytes));
    gzclose(file);
    // gzread gives -1 on error and fewer bytes for a short file. Either way the result cannot
    // equal the 9-byte card, so such a file is taken for text.
    start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return start;
}

const char* kind_name(InputKind kind) {
    switch (kind) {
        case InputKind::text: return "text table";
        case InputKind::fits_table: return "FITS table";
        case InputKind::index: return "astrometry.net index";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

// One file read into `stars`; returns what its summary line says of it.
std::string read_file(const std::string& path, InputKind kind, const InputOptions& o, std::vector<InputStar>& stars,
                      const std::function<void(double)>& progress, InputsSummary& summary) {
    // The sink appends to the caller's list, and its counts and bad-row listing start empty for
    // this file.
    StarSink sink{o.rules, stars, {}, {}};
    std::string what;
    const char* unit = "line";
    if (kind == InputKind::text) {
        what = "magnitudes from " + read_csv_stars(path, o.columns, sink, progress);
    } else if (kind == InputKind::fits_table) {
        what = "magnitudes from " + read_fits_table_stars(path, o.columns, sink, progress);
        unit = "row";
    } else {
        const IndexFileInfo info = read_index_stars(path, o.columns, sink, progress);
        what = (info.series >= 0 ? "series " + std::to_string(info.series) + ", " : std::string()) +
               "magnitudes from " + info.mag_name;
        unit = "star";
    }
    // When bad rows are not skipped, this throws before the file's counts reach the summary.
    check_bad_rows(path, sink.bad, o.skip_bad_lines, unit);
    if (sink.bad.count > 0) {
        std::fprintf(stderr, "%s%s: %zu bad %s%s skipped\n", sink.bad.listing.c_str(), path.c_str(), sink.bad.count,
                     unit, sink.bad.count == 1 ? "" : "s");
        summary.skipped += sink.bad.count;
    }
    summary.rows.add(sink.counts);
    // read.back() is the slot that read_star_inputs pushed for the current input, so all files of
    // a folder add into one count.
    summary.read.back() += sink.counts.stars;
    return what;
}

}  // namespace

InputKind input_kind(const std::string& path) {
    // A folder or a missing path fails here, before gzopen is tried.
    if (!file_status(path).is_regular) cannot_open(path);
    if (content_start(path, 9) != "SIMPLE  =") return InputKind::text;
    return is_index_path(path) ? InputKind::index : InputKind::fits_table;
}

std::vector<std::string> input_files(const std::string& path) {
    const FileStatus status = file_status(path);
    if (status.is_regular) return {path};
    if (!status.is_directory) cannot_open(path);
    std::vector<std::string> names, files;
    if (!list_directory(path, names)) cannot_open(path);
    // Sorting fixes the reading order across runs. The order matters because merging keeps the
    // earlier of two close stars, and each index file is its own list.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string file = join_path(path, name);
        if (name[0] != '.' && file_status(file).is_regular) files.push_back(file);
    }
    if (files.empty()) throw std::runtime_error(path + ": a folder without files");
    return files;
}

std::vector<InputStar> read_star_inputs(const std::vector<std::string>& paths, const InputOptions& options,
                                        ProgressBar& bar, InputsSummary& summary) {
    std::vector<std::vector<InputStar>> lists;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::vector<std::string> files = input_files(paths[i]);
        bar.start(paths.size() > 1 ? "reading " + std::to_string(i + 1) : std::string("reading"));
        summary.read.push_back(0);
        std::vector<std::string> kinds, whats;
        // The largest size_t marks that this input has no table list yet.
        std::size_t table_list = static_cast<std::size_t>(-1);  // this input's list of table rows
        for (std::size_t k = 0; k < files.size(); ++k) {
            const InputKind kind = input_kind(files[k]);
            if (kind == InputKind::index) {
                lists.emplace_back();
            } else if (table_list == static_cast<std::size_t>(-1)) {
                // The list is stored by index, not by reference, because later index files grow
                // lists and may move its elements.
                table_list = lists.size();
                lists.emplace_back();
            }
            std::vector<InputStar>& stars = kind == InputKind::index ? lists.back() : lists[table_list];
            // Maps file k's own fraction into the whole input. With 4 files and the third (k = 2)
            // half done, (2 + 0.5) / 4 draws 62%.
            auto progress = [&](double f) { bar.update((static_cast<double>(k) + f) / static_cast<double>(files.size())); };
            const std::string what = read_file(files[k], kind, options, stars, progress, summary);
            // Kinds and magnitude phrases are kept once each in first-seen order, so a folder of
            // many parts gives a single phrase.
            if (std::find(kinds.begin(), kinds.end(), kind_name(kind)) == kinds.end()) kinds.push_back(kind_name(kind));
            if (std::find(whats.begin(), whats.end(), what) == whats.end()) whats.push_back(what);
        }
        bar.finish();
        std::string line = paths[i];
        // A folder of three CSV parts gives, for example, "PATH (3 files): text table, magnitudes
        // from phot_g_mean_mag".
        if (files.size() > 1) line += " (" + std::to_string(files.size()) + " files)";
        for (std::size_t k = 0; k < kinds.size(); ++k) line += (k == 0 ? ": " : " and ") + kinds[k];
        for (const std::string& what : whats) line += ", " + what;
        summary.described.push_back(line);
    }
    // With one list, merge_star_lists returns it unchanged and drops nothing, so no merging stage
    // is shown.
    const bool merging = lists.size() > 1;
    if (merging) bar.start("merging");
    std::vector<InputStar> merged = merge_star_lists(std::move(lists), kDuplicateRadiusArcsec, &summary.duplicates);
    if (merging) bar.finish();
    return merged;
}

}  // namespace vesquin
