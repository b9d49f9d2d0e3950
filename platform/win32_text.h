// Windows only: text and path conversions at the system calls, and the system's error texts.
// The program holds paths as UTF-8; the wide (UTF-16) system calls get them converted.
#pragma once

#include <windows.h>

#include <string>

namespace vesquin {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD. Do not fail.
std::wstring wide_text(const std::string& utf8);
std::string utf8_text(const wchar_t* wide, std::size_t length);
std::string utf8_text(const std::wstring& wide);

// Given a UTF-8 path (drive letters, forward or backward slashes, UNC). Returns the wide path
// for a system call; one too long for the classic limit (260) is made absolute and given the
// "\\?\" prefix, which lifts the limit. Does not fail.
std::wstring wide_path(const std::string& path);

// The system's text for a GetLastError code, without the trailing line break.
std::string windows_error_text(DWORD code);

// The errno value closest to a GetLastError code (EEXIST, ENOENT, EACCES, ENOSPC, else EIO).
int errno_of(DWORD code);

// 100 ns ticks since 1601 to nanoseconds since 1970.
std::int64_t unix_nanoseconds(std::int64_t file_time);

}  // namespace vesquin
