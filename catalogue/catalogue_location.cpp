/*
 * Picks the catalogue folder by trying, in order, the executable's folder, the folder of argv[0]
 * and the installation's share folder, taking the first that holds stars.bin. Empty candidates are
 * skipped.
 */
#include "catalogue/catalogue_location.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/path_text.h"

namespace vesquin {

namespace {

// The folder of `path` made absolute; empty when that cannot be had.
std::string absolute_folder(const std::string& path) {
    if (path.empty()) return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(fs_path(path), error);
    if (error) return {};
    return path_text(absolute.lexically_normal().parent_path());
}

}  // namespace

std::string installed_catalogue_dir(const std::string& executable) {
    const std::string folder = absolute_folder(executable);
    if (folder.empty()) return kSystemCatalogueDir;
    const std::filesystem::path bin = fs_path(folder);
    // For example, /opt/x/bin/vesquin gives /opt/x/share/vesquin/catalogue; any folder not named
    // bin gives kSystemCatalogueDir.
    if (bin.filename() != "bin" || bin.parent_path() == bin) return kSystemCatalogueDir;
    return path_text(bin.parent_path() / "share" / "vesquin" / "catalogue");
}

std::string locate_catalogue(const std::string& executable, const char* argv0) {
    const std::string candidates[] = {absolute_folder(executable), absolute_folder(argv0 ? argv0 : ""),
                                      installed_catalogue_dir(executable)};
    for (const std::string& folder : candidates)
        if (!folder.empty() && file_exists(join_path(folder, "stars.bin"))) return folder;
    // When no candidate holds stars.bin, the installed folder is still returned, without the file.
    return installed_catalogue_dir(executable);
}

}  // namespace vesquin
