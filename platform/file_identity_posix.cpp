/*
 * Builds a FileIdentity from stat or fstat, joining each timestamp's seconds and nanoseconds into
 * one nanosecond count.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace vesquin {

namespace {

FileIdentity from_stat(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Example: 2 s and 500 ns give 2000000500 ns; the seconds are widened to 64 bits before
    // multiplying.
    id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}

}  // namespace

FileIdentity file_identity(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    return from_stat(st);
}

FileIdentity handle_identity(int handle) {
    struct stat st{};
    if (handle < 0 || ::fstat(handle, &st) != 0) return {};
    return from_stat(st);
}

// Two empty identities never match, so a missing file is never the same file as anything.
bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace vesquin
