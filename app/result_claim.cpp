#include "app/result_claim.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"

namespace vesquin {

ResultClaim start_result_claim(const std::string& output_base, const std::string& image, bool update) {
    ResultClaim claim;
    claim.ini_path = output_base + ".ini";
    claim.ini_at_start = file_identity(claim.ini_path);
    claim.folders.push_back(parent_folder(claim.ini_path));
    if (update) {
        claim.image_path = image;
        claim.image_at_start = file_identity(image);
        claim.folders.push_back(parent_folder(image));
    }
    return claim;
}

bool take_result_claim(ResultClaim& claim) {
    if (claim.taken) return !claim.superseded;
    claim.taken = true;
    // One lock per distinct folder, in (device, inode) order: two runs locking the same two
    // folders then never wait for each other crosswise, and a folder named twice is not
    // locked twice (flock would wait for its own first lock).
    std::vector<std::pair<FileIdentity, std::string>> folders;
    for (const std::string& folder : claim.folders) {
        const FileIdentity id = file_identity(folder);
        if (!id.exists) continue;
        const bool named = std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return same_file(f.first, id); });
        if (!named) folders.emplace_back(id, folder);
    }
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first.device, a.first.inode) < std::pair(b.first.device, b.first.inode);
    });
    for (const auto& folder : folders) {
        FileLock lock = FileLock::take(folder.second, true, nullptr, nullptr);
        if (lock.held()) claim.locks.push_back(std::move(lock));
    }
    claim.superseded = !(file_identity(claim.ini_path) == claim.ini_at_start) ||
                       (!claim.image_path.empty() && !(file_identity(claim.image_path) == claim.image_at_start));
    return !claim.superseded;
}

}  // namespace vesquin
