#include "tools/catalogue_builder/star_inputs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "platform/path_text.h"
#include "tools/catalogue_builder/merge_inputs.h"
#include "tools/catalogue_builder/tycho2_stars.h"

namespace vesquin {

InputKind input_kind(const std::string& path) {
    if (!file_status(path).is_regular) {
        if (path == kDebianTycho2File)
            throw std::runtime_error("cannot open " + path + " (install the package astrometry-data-tycho2-07-littleendian)");
        throw std::runtime_error("cannot open " + path);
    }
    std::ifstream in(fs_path(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    char start[9] = {};
    in.read(start, sizeof start);
    return in.gcount() == 9 && std::memcmp(start, "SIMPLE  =", 9) == 0 ? InputKind::tycho2 : InputKind::csv;
}

std::vector<InputStar> read_star_inputs(const std::vector<std::string>& paths, const ColumnMap& columns,
                                        bool skip_bad_lines, ProgressBar& bar, InputsSummary& summary) {
    std::vector<std::vector<InputStar>> lists;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const InputKind kind = input_kind(path);
        const std::string stage = paths.size() > 1 ? "reading " + std::to_string(i + 1) : std::string("reading");
        bar.start(stage);
        auto progress = [&](double f) { bar.update(f); };
        SkippedLines skipped;
        lists.push_back(kind == InputKind::tycho2
                            ? read_tycho2_stars(path, progress)
                            : read_csv_stars(path, columns, progress, skip_bad_lines ? &skipped : nullptr));
        bar.finish();
        summary.read.push_back(lists.back().size());
        if (skipped.count > 0) {
            std::fprintf(stderr, "%s%s: %zu bad line%s skipped\n", skipped.listing.c_str(), path.c_str(),
                         skipped.count, skipped.count == 1 ? "" : "s");
            summary.skipped += skipped.count;
        }
    }
    if (lists.size() > 1) bar.start("merging");
    std::vector<InputStar> merged = merge_star_lists(std::move(lists), kDuplicateRadiusArcsec, &summary.duplicates);
    if (paths.size() > 1) bar.finish();
    return merged;
}

}  // namespace vesquin
