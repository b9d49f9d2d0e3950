// Helpers for the tests of the FITS writers: whole-file reads, folder listings, header
// cards out of file bytes, and running a step as an unprivileged user.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fits/fits_header.h"
#include "platform/files.h"
#include "tests/support/read_file.h"

namespace vesquin::test {

// Entries of a folder, sorted.
inline std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    list_directory(folder, names);
    std::sort(names.begin(), names.end());
    return names;
}

// The cards before END of a FITS file's primary header.
inline FitsHeader cards_of(const std::string& bytes) {
    FitsHeader cards;
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        std::string card = bytes.substr(at, 80);
        if (card.compare(0, 8, "END     ") == 0) break;
        cards.push_back(card);
    }
    return cards;
}

// A 64-bit checksum (FNV-1a over 8-byte words, the tail bytes alone) of bytes[from..], to
// compare data before and after an update.
inline std::uint64_t checksum(const char* bytes, std::size_t size, std::uint64_t hash = 1469598103934665603ULL) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 1099511628211ULL;
    }
    for (; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
    return hash;
}

inline std::uint64_t checksum(const std::string& bytes, std::size_t from = 0) {
    return from >= bytes.size() ? checksum(nullptr, 0) : checksum(bytes.data() + from, bytes.size() - from);
}

// The checksum of a whole file, streamed in pieces of 1 MiB (a multiple of 8, so it equals
// the checksum of the file's bytes in one piece).
inline std::uint64_t file_checksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    std::uint64_t hash = checksum(nullptr, 0);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        hash = checksum(piece.data(), static_cast<std::size_t>(in.gcount()), hash);
    }
    return hash;
}

// Runs step in a child process that has given up root (as user and group 65534, "nobody")
// when the tests run as root, since root ignores permission bits. Returns the step's
// result, or -1 when the child could not drop its privileges or died.
inline int run_unprivileged(const std::function<int()>& step) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(255);
        ::_exit(step());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

}  // namespace vesquin::test
