#include "app/folder_batch.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <map>

#include "app/legacy_hints.h"
#include "platform/files.h"

namespace vesquin {

namespace {

// The extension from the last dot on, lower-cased byte by byte; none for a name whose only
// dot is its first character (".fits" is a hidden file, not an extension).
std::string lower_extension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// FITS, compressed FITS and the picture formats the reader decodes.
bool is_image_name(const std::string& name) {
    const std::string extension = lower_extension(name);
    for (const char* known : {".fit", ".fits", ".fts", ".fz", ".tif", ".tiff", ".png", ".jpg", ".jpeg"})
        if (extension == known) return true;
    if (extension != ".gz") return false;
    const std::string inner = lower_extension(name.substr(0, name.size() - 3));
    return inner == ".fit" || inner == ".fits" || inner == ".fts";
}

// Two files with one stem (a.fit and a.fits) would write the same result files, the later
// replacing the earlier; say so before the batch starts.
void warn_shared_outputs(const std::vector<std::string>& files) {
    std::map<std::string, std::string> first_with_base;
    for (const auto& file : files) {
        const auto [it, inserted] = first_with_base.emplace(default_output_base(file), file);
        if (!inserted)
            std::fprintf(stderr, "Warning: %s and %s share the result files %s.*; the later run replaces them\n",
                         it->second.c_str(), file.c_str(), it->first.c_str());
    }
}

}  // namespace

std::vector<std::string> list_fits_files(const std::string& folder) {
    std::vector<std::string> names;
    list_directory(folder, names);  // an unreadable folder lists nothing
    std::vector<std::string> files;
    for (const auto& name : names) {
        // File names are byte strings here and need no conversion; the catch keeps one bad
        // entry from ending the listing.
        try {
            if (name == "." || name == ".." || !is_image_name(name)) continue;
            const std::string path = join_path(folder, name);
            if (file_exists(path)) files.push_back(path);
        } catch (const std::exception&) {
            std::fputs("Skipped a file whose name this code page cannot spell\n", stderr);
        }
    }
    std::sort(files.begin(), files.end());  // std::string compares bytes as unsigned
    return files;
}

int run_folder_batch(int argc, const char* const* argv, const std::string& folder, const RunFunction& run) {
    const std::vector<std::string> files = list_fits_files(folder);
    if (files.empty()) {
        std::printf("No FITS files in %s\n", folder.c_str());
        return 16;
    }
    warn_shared_outputs(files);
    std::size_t processed = 0, solved = 0;
    std::vector<std::string> not_solved;
    int first_failure = 0;
    for (const auto& file : files) {
        const int code = run(argc, argv, file);
        ++processed;
        if (code == 0) {
            ++solved;
        } else {
            not_solved.push_back(file);
            if (first_failure == 0) first_failure = code;
        }
        std::fflush(stdout);
        // Every further file would fail the same way on a missing or unreadable catalogue.
        if (code == 32 || code == 33) break;
    }
    for (const auto& file : not_solved) std::printf("Not solved: %s\n", file.c_str());
    std::printf("Folder %s: %zu of %zu solved", folder.c_str(), solved, files.size());
    if (processed < files.size())
        std::printf(", %zu not processed (stopped at a database error)", files.size() - processed);
    std::printf("\n");
    std::fflush(stdout);
    return first_failure;
}

}  // namespace vesquin
