#include "fits/header_update.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace vesquin {

namespace {

constexpr std::size_t kBlock = 2880;
constexpr std::size_t kPiece = 1048576;  // the copy and the check stream through 1 MiB

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_reading(const std::string& path) { return File(open_file(path, "rb"), &std::fclose); }

std::string cards_text(const FitsHeader& cards) {
    std::string text;
    text.reserve(cards.size() * 80);
    for (const auto& card : cards) {
        std::string fixed = card.substr(0, 80);
        fixed.resize(80, ' ');
        text += fixed;
    }
    return text;
}

// True when the file starts with the old cards and an END card; that is the header the
// reader parsed, so the data start at header_size.
bool header_unchanged(const std::string& path, const std::string& old_text, std::size_t header_size) {
    if (!file_status(path).is_regular) return false;  // never read a device or a pipe
    File in = open_for_reading(path);
    if (!in) return false;
    std::string head(header_size, '\0');
    if (std::fread(head.data(), 1, header_size, in.get()) != header_size) return false;
    return head.compare(0, old_text.size(), old_text) == 0 && head.compare(old_text.size(), 8, "END     ") == 0;
}

// Writes the new header and then the image's bytes from offset `from` to its end.
bool write_copy(const std::string& image, std::size_t from, const std::string& new_text, OutputFile& out,
                std::vector<char>& buffer) {
    File in = open_for_reading(image);
    if (!in || std::fseek(in.get(), static_cast<long>(from), SEEK_SET) != 0) return false;
    if (!write_output(out, new_text.data(), new_text.size())) return false;
    for (;;) {
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (got == 0) break;
        if (!write_output(out, buffer.data(), got)) return false;
    }
    return std::feof(in.get()) && !std::ferror(in.get());
}

// Reads up to a piece; false on a read error.
bool read_piece(std::FILE* file, std::vector<char>& buffer, std::size_t& got) {
    got = std::fread(buffer.data(), 1, buffer.size(), file);
    return !std::ferror(file);
}

// Compares the written copy with the image, both read anew: the copy's header must be the
// new one, the image's still the old one, and the data after them identical to the end.
bool copy_matches(const std::string& image, const std::string& copy, const std::string& old_text,
                  std::size_t old_size, const std::string& new_text, std::vector<char>& a, std::vector<char>& b) {
    if (!header_unchanged(image, old_text, old_size)) return false;
    File in = open_for_reading(image);
    File out = open_for_reading(copy);
    if (!in || !out) return false;
    std::string head(new_text.size(), '\0');
    if (std::fread(head.data(), 1, head.size(), out.get()) != head.size() || head != new_text) return false;
    if (std::fseek(in.get(), static_cast<long>(old_size), SEEK_SET) != 0) return false;
    for (;;) {
        std::size_t got_in = 0, got_out = 0;
        if (!read_piece(in.get(), a, got_in) || !read_piece(out.get(), b, got_out)) return false;
        if (got_in != got_out || std::memcmp(a.data(), b.data(), got_in) != 0) return false;
        if (got_in < a.size()) return true;  // a short piece is the end of both files
    }
}

// The real file behind a symbolic link, so that the link stays and its target is replaced.
std::string resolved(const std::string& path) {
    std::error_code error;
    auto real = std::filesystem::canonical(fs_path(path), error);
    return error ? path : path_text(real);
}

}  // namespace

void update_fits_header(const std::string& path, const FitsHeader& old_cards, const FitsHeader& new_cards,
                        DiskLimit limit) {
    const std::string target = resolved(path);
    const std::string old_text = cards_text(old_cards);
    const std::size_t old_size = (old_text.size() + 80 + kBlock - 1) / kBlock * kBlock;
    std::string new_text = cards_text(new_cards) + "END" + std::string(77, ' ');
    new_text.append((kBlock - new_text.size() % kBlock) % kBlock, ' ');

    if (!header_unchanged(target, old_text, old_size))
        throw std::runtime_error(path + ": header is not the one that was read");
    if (is_write_protected(target)) throw std::runtime_error(path + ": cannot replace the file: " + system_error_text(EACCES));

    remove_stale_temporaries(target);
    const std::string temporary = temporary_path(target);
    OutputFile out;
    if (!create_output_file(temporary, 0600, limit, out)) {
        // A file of this name was left by a killed process that had our id: it is stale.
        if (out.error != EEXIST || !remove_file(temporary) || !create_output_file(temporary, 0600, limit, out))
            throw std::runtime_error(path + ": cannot replace the file");
    }
    std::vector<char> a(kPiece), b(kPiece);
    // The copy reaches the disk before the rename, so that a power cut leaves the old image
    // or the complete new one under the name, never a partial one.
    bool ok = copy_owner_and_mode(target, out) && write_copy(target, old_size, new_text, out, a);
    ok = finish_output(out) && ok;
    ok = ok && copy_matches(target, temporary, old_text, old_size, new_text, a, b);
    if (!ok) {
        remove_file(temporary);
        throw std::runtime_error(path + ": cannot replace the file");
    }
    std::string error;
    if (!replace_file(temporary, target, &error)) {
        remove_file(temporary);
        throw std::runtime_error(path + ": cannot replace the file: " + error);
    }
    // The rename is done; a failed flush of the folder cannot be undone and is not reported.
    sync_path(parent_folder(target));
}

}  // namespace vesquin
