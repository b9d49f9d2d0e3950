/*
 * Converts text between UTF-8 and UTF-16 by calling each Windows conversion function twice: once
 * for the size, then to fill a buffer. It also turns long paths into the "\\?\" form and maps
 * system error codes to text, to errno values and to Unix time. The functions keep no state.
 * wide_path builds on wide_text, and windows_error_text on utf8_text.
 */
#include "platform/win32_text.h"

#include <cerrno>
#include <vector>

namespace vesquin {

std::wstring wide_text(const std::string& utf8) {
    if (utf8.empty()) return {};
    // With a null buffer and size 0 the call returns the number of UTF-16 units needed. A result
    // of 0 means failure, and the string then stays empty.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string utf8_text(const wchar_t* wide, std::size_t length) {
    if (length == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string utf8_text(const std::wstring& wide) { return utf8_text(wide.data(), wide.size()); }

std::wstring wide_path(const std::string& path) {
    std::wstring wide = wide_text(path);
    // Folders are limited to 248 characters (room for an 8.3 name), files to 260.
    if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    // Asked with no buffer, the call returns the size needed including the terminating null.
    // Filled, it returns the length without it. A result not below n means the buffer was too
    // small, and the unprefixed path is returned.
    const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (got == 0 || got >= n) return wide;
    full.resize(got);
    // For example, \\server\share\a becomes \\?\UNC\server\share\a, and C:\a becomes \\?\C:\a.
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::string windows_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the buffer argument; hence the cast of &text and the LocalFree. An unknown code
    // gives "error <code>".
    std::string message = n > 0 && text != nullptr ? utf8_text(text, n) : "error " + std::to_string(code);
    if (text != nullptr) ::LocalFree(text);
    // System messages end in a carriage return and line feed, which are trimmed here together with
    // trailing blanks.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_DRIVE: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        default: return EIO;
    }
}

std::int64_t unix_nanoseconds(std::int64_t file_time) {
    constexpr std::int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in ticks since 1601
    // For example, kEpochTicks + 10000000 (one second of 100 ns ticks) gives 1000000000. The
    // product fits in 64 bits only within about 292 years of 1970.
    return (file_time - kEpochTicks) * 100;
}

}  // namespace vesquin
