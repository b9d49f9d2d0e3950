// Files written for replacing another: created exclusively, written completely, flushed to
// the disk before anything is renamed over a target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vesquin {

// Test hook standing in for a full disk: a file given a limit accepts that many bytes in
// total, then its writes fail with ENOSPC as a full disk's would. Negative: no limit.
// Production callers pass nothing.
struct DiskLimit {
    std::int64_t bytes = -1;
};

// An open output file. Closes (without flushing) when destroyed; finish_output is the
// checked close.
struct OutputFile {
    int handle = -1;
    std::int64_t written = 0;
    DiskLimit limit;
    int error = 0;  // errno of the first failure, 0 when none

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
};

// The temporary name for replacing target: target + "." + this process's id + ".tmp", in
// the target's folder, so that two processes never write the same temporary file.
std::string temporary_path(const std::string& target);

// Given a path that must not exist yet, the permission bits for a new file (the umask
// applies) and the disk limit. Returns false with file.error set when the file cannot be
// created; an existing file is never opened.
bool create_output_file(const std::string& path, std::uint32_t mode, DiskLimit limit, OutputFile& file);

// Writes all size bytes (retrying short writes). Returns false with file.error set on failure.
bool write_output(OutputFile& file, const void* data, std::size_t size);

// Gives the file the permission bits and, where the system permits, the owner of the file
// at `model` (links followed). Returns false when the mode could not be set.
bool copy_owner_and_mode(const std::string& model, OutputFile& file);

// Flushes the file's data to the disk and closes it. Returns false when an earlier write
// failed or the flush or the close fails.
bool finish_output(OutputFile& file);

// True when the file can be opened for writing (nothing is written or truncated).
bool can_open_for_writing(const std::string& path);

// True when the file exists and may not be replaced: its mode gives its owner no write
// permission (judged from the mode too, since a privileged process may open anything) or this
// process cannot open it for writing. Renaming over a file needs only the folder's
// permission, so writers of replaced files ask this first. False for a missing file.
bool is_write_protected(const std::string& path);

// The parts both systems share.
// Given the file and the size of the next write. Returns how much of it the disk limit
// leaves room for (all of it without a limit); 0 with file.error = ENOSPC when none.
std::size_t room_for(OutputFile& file, std::size_t size);
// Given a folder entry's name and the target's file name. Returns the process id that a
// temporary of the target names ("NAME.ID.tmp", ID in decimal as temporary_path writes it,
// below 2^32), or nothing when the entry is not one.
std::optional<std::uint32_t> temporary_owner(const std::string& entry, const std::string& target_name);

// Given a target path. Removes the temporary files (temporary_path names) that processes
// which no longer run left beside it when they were killed while writing it; those of
// running processes, this one's included, stay. Never fails; a file that cannot be removed
// stays.
void remove_stale_temporaries(const std::string& target);

}  // namespace vesquin
