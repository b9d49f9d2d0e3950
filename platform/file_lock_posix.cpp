/*
 * Implements FileLock with flock on a read-only descriptor: take checks the path's type, opens it
 * and locks it exclusively, and the lock lives exactly as long as that descriptor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/process.h"

namespace vesquin {

FileLock::~FileLock() { release(); }

// The moved-from lock gets -1, so only one object ever closes the descriptor.
FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

void FileLock::release() noexcept {
    if (handle_ >= 0) ::close(handle_);  // closing the only descriptor drops the lock
    handle_ = -1;
}

FileLock FileLock::take(const std::string& path, bool wait, bool* busy, std::string* error) {
    if (busy) *busy = false;
    FileLock lock;
    struct stat st{};
    // A FIFO or device is never opened: the open itself could block or act.
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = system_error_text(errno);
        return lock;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        if (error) *error = "not a file or folder";
        return lock;
    }
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would otherwise hold
    // the lock past release.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        if (error) *error = system_error_text(errno);
        return lock;
    }
    int result = 0;
    // A signal arriving during a waiting flock is retried rather than reported as a failure.
    do {
        result = ::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is saved first because close may overwrite it.
        const int failure = errno;
        ::close(handle);
        // Without a busy pointer, a lock held elsewhere is reported through error instead.
        if (failure == EWOULDBLOCK && busy) *busy = true;
        else if (error) *error = system_error_text(failure);
        return lock;
    }
    lock.handle_ = handle;
    return lock;
}

}  // namespace vesquin
