// Read-only whole-file memory mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesquin {

// An owned read-only view of a whole file. The file handle is closed as soon as the
// view exists; the view stays valid until the object is destroyed.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return view_; }
    std::uint64_t size() const { return size_; }
    bool empty() const { return view_ == nullptr; }
    // True when another process cut the file short while it was mapped and a read went past
    // the new end: that read and every later one of the cut part saw zeros.
    bool cut_short() const;
    // Given a byte range of the view. Lets the pages wholly inside it leave this process's
    // memory: a later read of them reads the file again. For a single pass over a large
    // file, so that its pages and what is made of them are not resident together.
    void release_pages(std::uint64_t offset, std::uint64_t length) const;

    // Given a path. Returns the mapped file.
    // Throws std::runtime_error("cannot open " + path) when the file cannot be opened
    // (missing, no permission) or is no regular file (a folder, FIFO, device or socket is
    // refused before it is opened, so that it cannot block), and ("cannot map " + path) when no view results,
    // which includes an empty file.
    static MappedFile open(const std::string& path);

private:
    void release() noexcept;
    const unsigned char* view_ = nullptr;
    std::uint64_t size_ = 0;
    int guard_ = -1;  // slot of the bus error guard
};

}  // namespace vesquin
