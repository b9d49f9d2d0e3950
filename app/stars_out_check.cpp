/*
 * Compares --stars-out with each non-empty input path through the file system, so links and
 * different spellings of one file are caught.
 */
#include "app/stars_out_check.h"

#include <filesystem>
#include <system_error>

#include "platform/path_text.h"

namespace vesquin {

bool stars_out_names_an_input(const RunOptions& options, std::string& message) {
    if (options.stars_out_path.empty()) return false;
    for (const std::string* input : {&options.file, &options.fits_path, &options.stars_path}) {
        if (input->empty()) continue;
        std::error_code error;
        // A missing file sets the error code, so it never counts as the same file.
        if (std::filesystem::equivalent(fs_path(options.stars_out_path), fs_path(*input), error) && !error) {
            message = "the star list " + options.stars_out_path + " would replace the input " + *input +
                      "; choose another file for --stars-out\n";
            return true;
        }
    }
    return false;
}

}  // namespace vesquin
