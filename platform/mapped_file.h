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

    // Given a path. Returns the mapped file.
    // Throws std::runtime_error("cannot open " + path) when the file cannot be opened
    // (missing, a folder, no permission) and ("cannot map " + path) when no view results,
    // which includes an empty file.
    static MappedFile open(const std::string& path);

private:
    void release() noexcept;
    const unsigned char* view_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace vesquin
