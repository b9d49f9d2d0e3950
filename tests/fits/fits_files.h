// Helpers for the tests of the FITS writers: whole-file reads, folder listings, header
// cards out of file bytes, and running a step as an unprivileged user.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fits/fits_header.h"
#include "platform/files.h"

namespace vesquin::test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// 64-bit FNV-1a of a byte range: a checksum to compare data before and after an update.
inline std::uint64_t checksum(const std::string& bytes, std::size_t from = 0) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ULL;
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
