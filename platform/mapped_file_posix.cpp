#include "platform/mapped_file.h"

#include "platform/bus_error_guard.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace vesquin {

MappedFile::~MappedFile() { release(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : view_(std::exchange(other.view_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      guard_(std::exchange(other.guard_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        guard_ = std::exchange(other.guard_, -1);
    }
    return *this;
}

void MappedFile::release() noexcept {
    if (view_ != nullptr) {
        unguard_mapping(guard_);
        guard_ = -1;
        ::munmap(const_cast<unsigned char*>(view_), static_cast<size_t>(size_));
        view_ = nullptr;
        size_ = 0;
    }
}

bool MappedFile::cut_short() const { return mapping_was_cut(guard_); }

void MappedFile::release_pages(std::uint64_t offset, std::uint64_t length) const {
    if (view_ == nullptr || offset >= size_) return;
    if (length > size_ - offset) length = size_ - offset;
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t base = reinterpret_cast<std::uintptr_t>(view_);
    // Only whole pages: a page shared with bytes outside the range stays.
    const std::uint64_t begin = (base + offset + page - 1) / page * page;
    const std::uint64_t end = (base + offset + length) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), static_cast<size_t>(end - begin), MADV_DONTNEED);
}

MappedFile MappedFile::open(const std::string& path) {
    struct stat st{};
    // Only a regular file is opened: opening a FIFO waits for a writer, a device may act.
    // O_NONBLOCK and the second test cover a file replaced between the two.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("cannot open " + path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot open " + path);
    }
    void* view = MAP_FAILED;
    if (st.st_size > 0)
        view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the file alive
    if (view == MAP_FAILED) throw std::runtime_error("cannot map " + path);
    MappedFile file;
    file.view_ = static_cast<const unsigned char*>(view);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    try {
        file.guard_ = guard_mapping(view, file.size_);
    } catch (const std::bad_alloc&) {
        // No mapping is kept unguarded: a file cut short under it would end the process.
        throw std::runtime_error("cannot map " + path);  // `file` unmaps the view
    }
    return file;
}

}  // namespace vesquin
