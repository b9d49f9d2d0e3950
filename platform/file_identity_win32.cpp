/*
 * Builds a FileIdentity from a Windows file handle, opened by path or taken from a C descriptor,
 * using the volume serial number, file index, size and converted write and change times.
 */
#include "platform/file_identity.h"

#include <io.h>

#include "platform/win32_text.h"

namespace vesquin {

namespace {

// Volume serial number and file index name the file; the change time moves with every
// write and rename, as ctime does on POSIX.
FileIdentity from_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) return {};
    FileIdentity id;
    id.exists = true;
    id.device = info.dwVolumeSerialNumber;
    // The 64-bit index and size each come from two 32-bit halves, the high half shifted up by 32.
    id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.mtime_ns = unix_nanoseconds((static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                   info.ftLastWriteTime.dwLowDateTime);
    // When this extended query fails, ctime_ns stays 0 while the other fields are still filled in.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        id.ctime_ns = unix_nanoseconds(basic.ChangeTime.QuadPart);
    return id;
}

}  // namespace

FileIdentity file_identity(const std::string& path) {
    // Access 0 reads attributes only, full sharing avoids conflicts with other openers, and backup
    // semantics lets folders open.
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const FileIdentity id = from_handle(handle);
    ::CloseHandle(handle);
    return id;
}

FileIdentity handle_identity(int handle) {
    if (handle < 0) return {};
    // The system handle stays owned by the descriptor and is not closed here.
    return from_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(handle)));
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

}  // namespace vesquin
