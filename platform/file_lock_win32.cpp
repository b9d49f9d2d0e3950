#include "platform/file_lock.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

#include "platform/file_identity.h"
#include "platform/win32_text.h"

namespace vesquin {

namespace {

// Windows byte-range locks are mandatory (a locked range cannot be read by others) and
// folders take none, so the lock is a named mutex whose name is the file's identity (volume
// and file index: every spelling of the path meets the same mutex). The system hands a
// mutex whose holder died to the next waiter, so a killed process never leaves it held. Unlike
// flock, a thread that holds the lock gets it again (a mutex is recursive).
std::wstring mutex_name(const FileIdentity& id) {
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\vesquin-lock-%08llx-%016llx", static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    return name;
}

}  // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), token_(std::exchange(other.token_, nullptr)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, -1);
        token_ = std::exchange(other.token_, nullptr);
    }
    return *this;
}

void FileLock::release() noexcept {
    if (token_ != nullptr) {
        ::ReleaseMutex(token_);  // fails on another thread than the taker's: it ends with that thread
        ::CloseHandle(token_);
    }
    if (handle_ >= 0) ::_close(handle_);
    handle_ = -1;
    token_ = nullptr;
}

FileLock FileLock::take(const std::string& path, bool wait, bool* busy, std::string* error) {
    if (busy) *busy = false;
    FileLock lock;
    // The file or folder is opened for its identity only; others may do anything with it.
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) *error = windows_error_text(::GetLastError());
        return lock;
    }
    const DWORD type = ::GetFileType(handle);
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        if (error) *error = "no file descriptor left";
        return lock;
    }
    lock.handle_ = descriptor;
    const FileIdentity id = handle_identity(descriptor);
    if (type != FILE_TYPE_DISK || !id.exists) {
        lock.release();
        if (error) *error = "not a file or folder";
        return lock;
    }
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name(id).c_str());
    if (mutex == nullptr) {
        const DWORD code = ::GetLastError();
        lock.release();
        if (error) *error = windows_error_text(code);
        return lock;
    }
    const DWORD waited = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        lock.release();
        if (waited == WAIT_TIMEOUT && busy) *busy = true;
        else if (error) *error = windows_error_text(::GetLastError());
        return lock;
    }
    lock.token_ = mutex;
    return lock;
}

}  // namespace vesquin
