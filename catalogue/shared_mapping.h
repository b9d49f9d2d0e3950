// A read-only file mapping shared by every copy of the catalogue that holds it, so that the
// concurrent solves of a process each take a copy of one opened catalogue (with their own
// epoch and local quad index) instead of mapping its files again.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/mapped_file.h"

namespace vesquin {

class SharedMapping {
public:
    SharedMapping() = default;
    // Takes over an opened mapping; it is unmapped when the last holder is gone.
    SharedMapping(MappedFile file) : file_(std::make_shared<const MappedFile>(std::move(file))) {}

    const unsigned char* data() const { return file_ ? file_->data() : nullptr; }
    std::uint64_t size() const { return file_ ? file_->size() : 0; }
    bool empty() const { return !file_ || file_->empty(); }
    // As MappedFile::cut_short: another process cut the file short and a read went past the cut.
    bool cut_short() const { return file_ && file_->cut_short(); }

private:
    std::shared_ptr<const MappedFile> file_;
};

}  // namespace vesquin
