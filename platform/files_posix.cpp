/*
 * Thin POSIX wrappers over stat, unlink, rename, fsync and readdir; file_status is the single stat
 * call behind both existence tests, and failures become false or errno text.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/process.h"

namespace vesquin {

// Examples: ("a", "b") gives "a/b", ("a/", "b") gives "a/b", and an empty folder returns the name
// unchanged.
std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

FileStatus file_status(const std::string& path) {
    FileStatus status;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return status;
    status.exists = true;
    status.is_regular = S_ISREG(st.st_mode);
    status.is_directory = S_ISDIR(st.st_mode);
    status.size = static_cast<std::uint64_t>(st.st_size);
    // The mask keeps permission, setuid, setgid and sticky bits and drops the file-type bits.
    status.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    status.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return status;
}

bool file_exists(const std::string& path) { return file_status(path).is_regular; }

bool directory_exists(const std::string& path) { return file_status(path).is_directory; }

bool remove_file(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) == 0) return true;
    if (error) *error = system_error_text(errno);
    return false;
}

bool replace_file(const std::string& from, const std::string& to, std::string* error) {
    // Across file systems rename fails with EXDEV rather than copying.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (error) *error = system_error_text(errno);
    return false;
}

bool sync_path(const std::string& path) {
    // A read-only descriptor is enough for fsync and also opens folders.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool list_directory(const std::string& folder, std::vector<std::string>& names) {
    // Names are cleared first, so a failed listing leaves the vector empty.
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return true;
}

// Examples: "a/b/c" gives "a/b", "/x" gives "/", and "x" gives ".".
std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace vesquin
