#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace vesquin {

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void MappedFile::release() noexcept {
    if (view_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(view_), static_cast<size_t>(size_));
        view_ = nullptr;
        size_ = 0;
    }
}

MappedFile MappedFile::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat st{};
    // A folder opens for reading on POSIX; it is no file to map.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot open " + path);
    }
    void* view = MAP_FAILED;
    if (S_ISREG(st.st_mode) && st.st_size > 0)
        view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the file alive
    if (view == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    MappedFile file;
    file.view_ = static_cast<const unsigned char*>(view);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

}  // namespace vesquin
