/*
 * Resolves every output path for one input. In each name pattern, "%s" becomes the base name and
 * "none" gives an empty path. Only names still equal to their defaults are placed in --dir or the
 * input's folder. all() then lists the non-empty paths.
 */
#include "app/solve_field/output_names.h"

#include <filesystem>

#include "platform/files.h"

namespace vesquin {

namespace {

std::string replace_base(std::string pattern, const std::string& base) {
    // The search resumes after the inserted base, so a base that itself contains "%s" is not
    // expanded again.
    for (std::size_t at = pattern.find("%s"); at != std::string::npos; at = pattern.find("%s", at + base.size()))
        pattern.replace(at, 2, base);
    return pattern;
}

}  // namespace

std::vector<std::string> OutputNames::all() const {
    std::vector<std::string> paths;
    for (const std::string* p : {&wcs, &solved, &new_fits, &corr, &axy, &plot, &objs_plot})
        if (!p->empty()) paths.push_back(*p);
    return paths;
}

OutputNames output_names(const SolveFieldOptions& o, const std::string& input) {
    const std::filesystem::path path(input);
    OutputNames names;
    names.base = o.out_base.empty() ? path.stem().string() : o.out_base;
    const std::string folder = !o.dir.empty() ? o.dir : parent_folder(input);
    const SolveFieldOptions defaults;
    auto place = [&](const std::string& given, const std::string& fallback) -> std::string {
        if (given == "none") return "";
        const std::string name = replace_base(given, names.base);
        // The given pattern is compared with the default pattern, not the expanded name. So "-W
        // %s.wcs" typed explicitly still goes into the folder, while "-W out.wcs" is used as it
        // stands.
        if (given != fallback || folder.empty()) return name;
        return join_path(folder, name);
    };
    names.wcs = place(o.wcs, defaults.wcs);
    names.solved = place(o.solved, defaults.solved);
    names.new_fits = place(o.new_fits, defaults.new_fits);
    names.corr = place(o.corr, defaults.corr);
    names.axy = place(o.axy, defaults.axy);
    if (!o.no_plots) {
        names.plot = place(o.plot, defaults.plot);
        names.objs_plot = place(o.objs_plot, defaults.objs_plot);
    }
    return names;
}

}  // namespace vesquin
