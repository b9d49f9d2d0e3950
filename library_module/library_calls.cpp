/*
 * Finds vesquin-libraries.so beside the running program or in its installation folder, opens it
 * and takes its table of entry points through the one C entry. It accepts a table only when the
 * table's size and version string match this build. Every accepted lookup hands the module the
 * program's thread_count. When no candidate works, it throws one error that joins the reason each
 * candidate failed; library_calls_for_file puts the file's path before that message.
 */
#include "library_module/library_calls.h"

#include <stdexcept>

#include "base/parallel.h"
#include "platform/loadable_module.h"
#include "platform/process.h"

namespace vesquin {

// An empty list when the path has no slash, which library_calls reports as an unknown path. For
// "/opt/v/bin/vesquin" the candidates are "/opt/v/bin/vesquin-libraries.so", then
// "/opt/v/bin/../lib/vesquin/vesquin-libraries.so".
std::vector<std::string> library_module_paths(const std::string& program_path) {
    const std::size_t slash = program_path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string folder = program_path.substr(0, slash + 1);
    return {folder + kLibraryModuleName, folder + "../lib/vesquin/" + kLibraryModuleName};
}

const LibraryCalls& library_calls(const std::string& needed_for) {
    std::string reasons;
    for (const std::string& path : library_module_paths(executable_path())) {
        try {
            // The module stays loaded once loaded (see LoadableModule), and so does its table;
            // a later call only finds it again.
            const LoadableModule module = LoadableModule::open(path);
            const auto entry = reinterpret_cast<LibraryCallsEntry>(module.symbol(kLibraryCallsEntry));
            const LibraryCalls* calls = entry != nullptr ? entry() : nullptr;
            if (calls == nullptr) throw std::runtime_error(path + " has no " + kLibraryCallsEntry);
            // A table of another size or version would put the function pointers at other offsets,
            // so it is refused before any of them is called.
            if (calls->table_bytes != sizeof(LibraryCalls) || calls->version == nullptr ||
                std::string(calls->version) != VESQUIN_VERSION)
                throw std::runtime_error(path + " belongs to another build of vesquin");
            // Runs on every lookup, not only the first, so a thread_count changed since then still
            // reaches the module.
            calls->set_thread_count(thread_count);
            return *calls;
        } catch (const std::runtime_error& e) {
            // Each failed candidate adds its message, joined by "; ", and the next candidate is
            // tried.
            reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    if (reasons.empty()) reasons = "the program's own path is unknown";
    throw std::runtime_error(needed_for + " needs " + kLibraryModuleName + ", which could not be loaded: " + reasons);
}

const LibraryCalls& library_calls_for_file(const std::string& path, const std::string& needed_for) {
    try {
        return library_calls(needed_for);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

}  // namespace vesquin
