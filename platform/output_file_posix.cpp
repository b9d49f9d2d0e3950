/*
 * Implements output files on POSIX with raw descriptors: create_output_file opens exclusively,
 * write_output loops through room_for and write, copy_owner_and_mode may follow, and finish_output
 * syncs and closes. The first failure stays in file.error and makes later writes and the finish
 * return false. Temporaries carry the process id, which remove_stale_temporaries checks with kill
 * before unlinking.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include "platform/files.h"

namespace vesquin {

OutputFile::~OutputFile() {
    if (handle >= 0) ::close(handle);
}

std::string temporary_path(const std::string& target) {
    return target + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
}

bool create_output_file(const std::string& path, std::uint32_t mode, DiskLimit limit, OutputFile& file) {
    // O_EXCL makes an existing file, or a link at the path, fail with EEXIST instead of being
    // opened.
    file.handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (file.handle < 0) {
        file.error = errno;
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
        const std::size_t piece = room_for(file, size);
        if (piece == 0) return false;
        ssize_t done = ::write(file.handle, bytes, piece);
        // A write interrupted by a signal before writing anything is retried.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write that returns 0 moved nothing; it counts as a full disk so the loop cannot
            // spin.
            file.error = done < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        file.written += done;
    }
    return true;
}

bool copy_owner_and_mode(const std::string& model, OutputFile& file) {
    struct stat st{};
    if (file.handle < 0 || ::stat(model.c_str(), &st) != 0) return false;
    // The owner first: changing it may clear set-id bits that the mode then restores. Only
    // a privileged process may give a file away; otherwise the writer keeps it.
    if (::fchown(file.handle, st.st_uid, st.st_gid) != 0) {
        (void)::fchown(file.handle, static_cast<uid_t>(-1), st.st_gid);
    }
    // 07777 keeps the permission, set-id and sticky bits and drops the file-type bits of st_mode.
    return ::fchmod(file.handle, st.st_mode & 07777) == 0;
}

bool finish_output(OutputFile& file) {
    if (file.handle < 0) return false;
    bool ok = file.error == 0;
    // A file that already failed is not synced, but it is still closed below.
    if (ok && ::fsync(file.handle) != 0) {
        file.error = errno;
        ok = false;
    }
    if (::close(file.handle) != 0 && ok) {
        file.error = errno;
        ok = false;
    }
    // Marked closed even when close failed, so the destructor never closes the number again.
    file.handle = -1;
    return ok;
}

bool can_open_for_writing(const std::string& path) {
    int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0) return false;
    ::close(handle);
    return true;
}

bool is_write_protected(const std::string& path) {
    const FileStatus status = file_status(path);
    if (!status.exists) return false;
    return (status.mode & 0200) == 0 || !can_open_for_writing(path);
}

void remove_stale_temporaries(const std::string& target) {
    const std::string folder = parent_folder(target);
    // With no slash find_last_of gives npos, and npos + 1 wraps to 0: the whole target is the
    // name.
    const std::string name = target.substr(target.find_last_of('/') + 1);
    std::vector<std::string> names;
    if (name.empty() || !list_directory(folder, names)) return;
    for (const std::string& entry : names) {
        const std::optional<std::uint32_t> owner = temporary_owner(entry, name);
        // Ids above pid_t's maximum are skipped: cast to pid_t they could turn negative, and kill
        // with a negative pid addresses a process group.
        if (!owner || *owner > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) continue;
        const auto pid = static_cast<pid_t>(*owner);
        // ESRCH: no such process. EPERM means it runs under another user: its file stays.
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        (void)::unlink(join_path(folder, entry).c_str());
    }
}

}  // namespace vesquin
