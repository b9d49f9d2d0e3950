#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vesquin {

OutputFile::~OutputFile() {
    if (handle >= 0) ::close(handle);
}

std::string temporary_path(const std::string& target) {
    return target + "." + std::to_string(static_cast<long>(::getpid())) + ".tmp";
}

bool create_output_file(const std::string& path, std::uint32_t mode, DiskLimit limit, OutputFile& file) {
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
        std::size_t piece = size;
        if (file.limit.bytes >= 0) {
            std::int64_t room = file.limit.bytes - file.written;
            if (room <= 0) {
                file.error = ENOSPC;
                return false;
            }
            if (static_cast<std::uint64_t>(room) < piece) piece = static_cast<std::size_t>(room);
        }
        ssize_t done = ::write(file.handle, bytes, piece);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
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
    return ::fchmod(file.handle, st.st_mode & 07777) == 0;
}

bool finish_output(OutputFile& file) {
    if (file.handle < 0) return false;
    bool ok = file.error == 0;
    if (ok && ::fsync(file.handle) != 0) {
        file.error = errno;
        ok = false;
    }
    if (::close(file.handle) != 0 && ok) {
        file.error = errno;
        ok = false;
    }
    file.handle = -1;
    return ok;
}

bool can_open_for_writing(const std::string& path) {
    int handle = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0) return false;
    ::close(handle);
    return true;
}

}  // namespace vesquin
