#include "tools/catalogue_builder/output_folder.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace vesquin {

namespace {

// Makes the folder and its missing parents, noting each one made here.
void make_folder(const std::string& path, std::vector<std::string>& created) {
    std::vector<std::string> missing;
    std::error_code error;  // an unreadable parent counts as missing; creating it then fails
    for (std::filesystem::path p = fs_path(path); !p.empty() && !std::filesystem::exists(p, error); p = p.parent_path()) {
        missing.insert(missing.begin(), path_text(p));
        if (p == p.parent_path()) break;
    }
    for (const std::string& folder : missing) {
        if (std::filesystem::create_directory(fs_path(folder), error)) created.push_back(folder);
    }
    if (!directory_exists(path)) throw std::runtime_error("cannot make the folder " + path);
}

}  // namespace

OutputFolder::~OutputFolder() {
    lock.release();
    if (keep) return;
    std::error_code ignored;  // a folder that is not empty stays
    for (auto it = created.rbegin(); it != created.rend(); ++it) std::filesystem::remove(fs_path(*it), ignored);
}

void open_output_folder(const std::string& path, OutputFolder& folder, void (*say)(const std::string&)) {
    folder.path = path;
    bool said = false;
    // A build that fails removes the folder it made; one waiting for it then holds the lock
    // of a removed folder and makes it anew. Bounded: each round follows a finished build.
    for (int round = 0; round < 100; ++round) {
        make_folder(path, folder.created);
        bool busy = false;
        std::string error;
        folder.lock = FileLock::take(path, false, &busy, &error);
        if (busy) {
            if (!said && say) say("waiting for another build into " + path + " to end");
            said = true;
            folder.lock = FileLock::take(path, true, nullptr, &error);
        }
        if (!folder.lock.held()) throw std::runtime_error("cannot lock the folder " + path + ": " + error);
        if (same_file(file_identity(path), handle_identity(folder.lock.handle()))) return;
        folder.lock.release();
    }
    throw std::runtime_error("cannot lock the folder " + path + ": it keeps being replaced");
}

}  // namespace vesquin
