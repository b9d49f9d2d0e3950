// Which file a path names and which version of it: device, inode, size and change times.
// Two snapshots that differ mean the file was replaced, written or removed in between.
#pragma once

#include <cstdint>
#include <string>

namespace vesquin {

struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;  // changes with every rename and write, unlike mtime

    bool operator==(const FileIdentity&) const = default;
};

// Given a path (links followed). Never fails: a path that cannot be examined does not exist.
FileIdentity file_identity(const std::string& path);

// The identity of an open file handle.
FileIdentity handle_identity(int handle);

// True when both name the same file (device and inode), whatever its version.
bool same_file(const FileIdentity& a, const FileIdentity& b);

}  // namespace vesquin
