// Temporary bodies until the legacy outputs land; each fails honestly.
#include <stdexcept>

#include "app/folder_batch.h"
#include "app/legacy_hints.h"
#include "app/legacy_outputs.h"
#include "app/result_files.h"

namespace vesquin {

// Returns the exit code unchanged and ignores the WCS, so nothing is written and the caller's code
// passes straight through.
int ResultFiles::finish(int code, const CentreWcs*) const { return code; }
std::string ini_text(const CentreWcs*, const std::string&, const std::string&, const std::string&) {
    // Throws whenever it is called, so a caller that builds .ini text must expect the exception.
    throw std::logic_error("result files not built yet");
}
std::string ini_number(double) { throw std::logic_error("result files not built yet"); }
// The output base is the file's own path, unchanged.
std::string default_output_base(const std::string& file) { return file; }
// Gives a binning factor of 1 whatever the argument.
int automatic_binning(int) { return 1; }
LegacyHints build_legacy_hints(const RunOptions&, const FitsHeader&, int, int, MessageLog&) {
    throw std::runtime_error("legacy hints not built yet");
}
// An empty list, whatever the folder.
std::vector<std::string> list_fits_files(const std::string&) { return {}; }
int run_folder_batch(int, const char* const*, const std::string&, const RunFunction&) {
    throw std::runtime_error("folder batch not built yet");
}
int write_legacy_outputs(const RunOptions&, const Solution&, int, int, const FitsHeader&, const std::string&,
                         const std::string&, MessageLog&, const ResultFiles&, const std::function<void()>&,
                         const RunTimings&) {
    // Throws before touching any file, so no legacy output is written.
    throw std::runtime_error("legacy outputs not built yet");
}

}  // namespace vesquin
