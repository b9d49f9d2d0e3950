#include "platform/files.h"

#include <cwchar>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace vesquin {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Opens a path for its attributes only (no data access, so no sharing conflict; links are
// followed; FILE_FLAG_BACKUP_SEMANTICS admits folders).
HANDLE open_for_attributes(const std::string& path) {
    return ::CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Sharing violations pass: a virus scanner or an indexer may hold a new file for a moment.
bool is_transient(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (is_separator(folder.back()) || (folder.size() == 2 && folder[1] == ':')) return folder + name;
    // A folder spelled with backslashes gets one; otherwise "/", which Windows takes as well
    // (and the paths of the program's messages match those of Linux).
    return folder + (folder.find('\\') != std::string::npos ? "\\" : "/") + name;
}

FileStatus file_status(const std::string& path) {
    FileStatus status;
    if (path.empty()) return status;
    HANDLE handle = open_for_attributes(path);
    if (handle == INVALID_HANDLE_VALUE) return status;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (!known) return status;
    status.exists = true;
    status.is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.is_regular = !status.is_directory && type == FILE_TYPE_DISK;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Permission bits as the read-only attribute tells them.
    const bool read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.mode = status.is_directory ? 0755 : (read_only ? 0444 : 0644);
    const std::int64_t ticks = (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                               info.ftLastWriteTime.dwLowDateTime;
    status.mtime_ns = unix_nanoseconds(ticks);
    return status;
}

bool file_exists(const std::string& path) { return file_status(path).is_regular; }

bool directory_exists(const std::string& path) { return file_status(path).is_directory; }

bool remove_file(const std::string& path, std::string* error) {
    if (::DeleteFileW(wide_path(path).c_str())) return true;
    if (error) *error = windows_error_text(::GetLastError());
    return false;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    const std::wstring source = wide_path(from), target = wide_path(to);
    DWORD code = 0;
    // Write-through: the rename is on the disk when the call returns, so no folder flush is
    // needed. A target held open without FILE_SHARE_DELETE refuses the replace and stays as it
    // was; a brief hold is waited out (20 x 50 ms).
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        code = ::GetLastError();
        if (!is_transient(code)) break;
        ::Sleep(50);
    }
    if (error) *error = windows_error_text(code);
    return false;
}

bool sync_path(const std::string& path) {
    const FileStatus status = file_status(path);
    // Folders: renames are written through (replace_file); there is nothing to flush.
    if (status.is_directory) return true;
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::FlushFileBuffers(handle) != 0;
    ::CloseHandle(handle);
    return ok;
}

bool list_directory(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (!is_separator(pattern.back())) pattern += "\\";
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileExW(wide_path(pattern + "*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
    do {
        std::string name = utf8_text(entry.cFileName, std::wcslen(entry.cFileName));
        if (name != "." && name != "..") names.push_back(std::move(name));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return true;
}

std::string parent_folder(const std::string& path) {
    const std::size_t drive = path.size() >= 2 && path[1] == ':' ? 2 : 0;  // "C:"
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos || slash < drive) return drive ? path.substr(0, 2) : ".";
    if (slash == drive) return path.substr(0, drive + 1);  // "C:\" or "\"
    return path.substr(0, slash);
}

}  // namespace vesquin
