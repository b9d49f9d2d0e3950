// Advisory locks between processes that write into one folder: whole-file locks (flock; on
// Windows a named mutex for the file's identity) on an existing file or folder, released
// when the lock object is destroyed or the process ends, however it ends.
#pragma once

#include <string>

namespace vesquin {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return handle_ >= 0; }
    // The locked object, for a check that the path still names it.
    int handle() const { return handle_; }
    void release() noexcept;

    // Given an existing regular file or folder (opened read-only; nothing else is opened)
    // and whether to wait for a lock held by another process. Returns the held lock, or an
    // unheld one with *busy set when it was held elsewhere and not waited for, or with
    // *error set to the system's text when the path cannot be opened or locked.
    static FileLock take(const std::string& path, bool wait, bool* busy, std::string* error);

private:
    int handle_ = -1;
    void* token_ = nullptr;  // Windows: the mutex that is the lock (the handle names the file)
};

}  // namespace vesquin
