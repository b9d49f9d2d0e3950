/*
 * Opens a C stream on Windows in three layers: a CreateFileW handle sharing read, write and
 * delete, a CRT descriptor over it, then a FILE. The fopen mode's first letter, '+' and 'x' choose
 * the access, the creation disposition, the descriptor flags and a stream mode that always ends in
 * 'b'.
 */
#include "platform/open_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/win32_text.h"

namespace vesquin {

std::FILE* open_file(const std::string& path, const char* mode) {
    // Example: "w+x" gives read and write access, CREATE_NEW, _O_RDWR and stream mode "w+b"; 'x'
    // counts only with 'w'.
    const bool plus = std::strchr(mode, '+') != nullptr;
    const bool exclusive = std::strchr(mode, 'x') != nullptr;
    DWORD access = 0, disposition = 0;
    // Always binary: text files hold the same bytes on every system (line feeds alone).
    int flags = _O_BINARY;
    std::string stream_mode;
    switch (mode[0]) {
        case 'r':
            access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
            disposition = OPEN_EXISTING;
            flags |= plus ? _O_RDWR : _O_RDONLY;
            stream_mode = plus ? "r+" : "r";
            break;
        case 'w':
            access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
            disposition = exclusive ? CREATE_NEW : CREATE_ALWAYS;
            flags |= plus ? _O_RDWR : _O_WRONLY;
            stream_mode = plus ? "w+" : "w";
            break;
        case 'a':
            access = FILE_APPEND_DATA | (plus ? GENERIC_READ : 0);
            disposition = OPEN_ALWAYS;
            flags |= (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
            stream_mode = plus ? "a+" : "a";
            break;
        default: errno = EINVAL; return nullptr;
    }
    stream_mode += "b";
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(::GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle, so closing it later closes the handle too.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(descriptor, stream_mode.c_str());
    // Closing the descriptor also closes the system handle it owns.
    if (file == nullptr) ::_close(descriptor);
    return file;
}

}  // namespace vesquin
