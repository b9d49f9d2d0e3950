// File-system calls: existence and status tests, removal, replacing renames, listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin {

// Joins a folder and a file name with one separator. Every catalogue and result path is
// made with it, so that the existence test and the later open name the same file.
std::string join_path(const std::string& folder, const std::string& name);

// Existence tests never throw: any failure (permission, name too long, loop) counts as
// "does not exist".
bool file_exists(const std::string& path);       // a regular file (links followed)
bool directory_exists(const std::string& path);  // a folder (links followed)

struct FileStatus {
    bool exists = false;
    bool is_regular = false;
    bool is_directory = false;
    std::uint64_t size = 0;
    std::uint32_t mode = 0;  // permission bits
    std::int64_t mtime_ns = 0;
};
FileStatus file_status(const std::string& path);

// Removes a file; returns false (and leaves errno's text in *error when given) on failure.
bool remove_file(const std::string& path, std::string* error = nullptr);

// Renames `from` over `to`, replacing an existing target as a whole (atomic on one
// file system). Returns false with the system's text in *error on failure.
bool replace_file(const std::string& from, const std::string& to, std::string* error = nullptr);

// Flushes a written file, or a folder's entries, to the disk. Returns false on failure.
bool sync_path(const std::string& path);

// Names of the entries of a folder (no "." or ".."), unsorted, as byte strings.
// Returns false when the folder cannot be read.
bool list_directory(const std::string& folder, std::vector<std::string>& names);

// The folder part of a path ("." when there is none).
std::string parent_folder(const std::string& path);

}  // namespace vesquin
