#include "platform/mapped_file.h"

#include <stdexcept>
#include <utility>

#include "platform/bus_error_guard.h"
#include "platform/win32_text.h"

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
        // A view that failed to read was replaced by zero memory (bus_error_guard_win32.cpp).
        if (!::UnmapViewOfFile(view_)) ::VirtualFree(const_cast<unsigned char*>(view_), 0, MEM_RELEASE);
        view_ = nullptr;
        size_ = 0;
    }
}

bool MappedFile::cut_short() const { return mapping_was_cut(guard_); }

void MappedFile::release_pages(std::uint64_t offset, std::uint64_t length) const {
    if (view_ == nullptr || offset >= size_) return;
    if (length > size_ - offset) length = size_ - offset;
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    const std::uint64_t page = info.dwPageSize;
    const std::uint64_t base = reinterpret_cast<std::uintptr_t>(view_);
    // Only whole pages. Unlocking pages that are not locked takes them out of the working set.
    const std::uint64_t begin = (base + offset + page - 1) / page * page;
    const std::uint64_t end = (base + offset + length) / page * page;
    if (end > begin) ::VirtualUnlock(reinterpret_cast<void*>(begin), static_cast<SIZE_T>(end - begin));
}

MappedFile MappedFile::open(const std::string& path) {
    // Others may read, write, rename or delete the file meanwhile; the view keeps the data
    // (Windows refuses to shorten a mapped file).
    HANDLE file = ::CreateFileW(wide_path(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    // Only a disk file: a console, a serial port or a pipe is no image.
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        throw std::runtime_error("cannot open " + path);
    }
    LARGE_INTEGER size{};
    HANDLE mapping = nullptr;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0)
        mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ::CloseHandle(file);  // the mapping keeps the file open
    void* view = mapping != nullptr ? ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (mapping != nullptr) ::CloseHandle(mapping);  // and the view keeps the mapping
    if (view == nullptr) throw std::runtime_error("cannot map " + path);
    MappedFile mapped;
    mapped.view_ = static_cast<const unsigned char*>(view);
    mapped.size_ = static_cast<std::uint64_t>(size.QuadPart);
    mapped.guard_ = guard_mapping(view, mapped.size_);
    return mapped;
}

}  // namespace vesquin
