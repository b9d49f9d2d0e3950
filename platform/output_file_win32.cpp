#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/win32_text.h"

namespace vesquin {

namespace {

HANDLE system_handle(const OutputFile& file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle)); }

}  // namespace

OutputFile::~OutputFile() {
    if (handle >= 0) ::_close(handle);
}

std::string temporary_path(const std::string& target) {
    return target + "." + std::to_string(static_cast<unsigned long>(::GetCurrentProcessId())) + ".tmp";
}

bool create_output_file(const std::string& path, std::uint32_t mode, DiskLimit limit, OutputFile& file) {
    // Readers may look while it is written; nobody else may write it. A mode without any
    // write bit gives a read-only file, as the umask would not.
    const DWORD attributes = (mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, attributes, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file.error = errno_of(::GetLastError());
        return false;
    }
    file.handle = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (file.handle < 0) {
        ::CloseHandle(handle);
        file.error = EMFILE;
        return false;
    }
    file.written = 0;
    file.limit = limit;
    file.error = 0;
    return true;
}

bool write_output(OutputFile& file, const void* data, std::size_t size) {
    if (file.handle < 0 || file.error != 0) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes 32-bit counts.
        const std::size_t piece = room_for(file, size < (1u << 30) ? size : (1u << 30));
        if (piece == 0) return false;
        DWORD done = 0;
        if (!::WriteFile(system_handle(file), bytes, static_cast<DWORD>(piece), &done, nullptr) || done == 0) {
            file.error = done == 0 && ::GetLastError() == ERROR_SUCCESS ? ENOSPC : errno_of(::GetLastError());
            return false;
        }
        bytes += done;
        size -= done;
        file.written += done;
    }
    return true;
}

bool copy_owner_and_mode(const std::string& model, OutputFile& file) {
    // A new file takes its folder's access rules, as the model did; only the read-only
    // attribute is the model's own, and a read-only model is refused before it is replaced.
    (void)model;
    return file.handle >= 0;
}

bool finish_output(OutputFile& file) {
    if (file.handle < 0) return false;
    bool ok = file.error == 0;
    if (ok && !::FlushFileBuffers(system_handle(file))) {
        file.error = errno_of(::GetLastError());
        ok = false;
    }
    if (::_close(file.handle) != 0 && ok) {
        file.error = EIO;
        ok = false;
    }
    file.handle = -1;
    return ok;
}

bool can_open_for_writing(const std::string& path) {
    // The sharing mode asks what the replace will need: that others let the file be written.
    HANDLE handle = ::CreateFileW(wide_path(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

bool is_write_protected(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 || !can_open_for_writing(path);
}

void remove_stale_temporaries(const std::string& target) {
    const std::string folder = parent_folder(target);
    const std::string name = target.substr(target.find_last_of("/\\") + 1);
    std::vector<std::string> names;
    if (name.empty() || !list_directory(folder, names)) return;
    for (const std::string& entry : names) {
        const std::optional<std::uint32_t> owner = temporary_owner(entry, name);
        if (!owner) continue;
        const DWORD id = *owner;
        if (id == ::GetCurrentProcessId()) continue;
        // A process that has ended but is still held by someone keeps its id: it is
        // signalled. ERROR_INVALID_PARAMETER: no such process; any other failure (another
        // user's process) keeps the file.
        HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
        if (process != nullptr) {
            const DWORD state = ::WaitForSingleObject(process, 0);
            ::CloseHandle(process);
            if (state != WAIT_OBJECT_0) continue;
        } else if (::GetLastError() != ERROR_INVALID_PARAMETER) {
            continue;
        }
        (void)::DeleteFileW(wide_path(join_path(folder, entry)).c_str());
    }
}

}  // namespace vesquin
