// Solving every FITS file of a folder, one complete legacy run per file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vesquin {

// One run with the same arguments and `file_override` replacing -f; returns its exit code.
using RunFunction = std::function<int(int argc, const char* const* argv, const std::string& file_override)>;

// The image files of a folder (.fit/.fits/.fts, the same with .gz, .fz, .tif/.tiff, .png,
// .jpg/.jpeg, in any case): regular files, not its subfolders; full paths, sorted bytewise.
std::vector<std::string> list_fits_files(const std::string& folder);

// Runs every file, prints the summary; returns the first non-zero code, or 0.
int run_folder_batch(int argc, const char* const* argv, const std::string& folder, const RunFunction& run);

}  // namespace vesquin
