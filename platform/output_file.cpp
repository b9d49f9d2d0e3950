// What the output files of both systems share: the disk limit and the temporaries' names.
#include "platform/output_file.h"

#include <cerrno>

namespace vesquin {

std::size_t room_for(OutputFile& file, std::size_t size) {
    // Example: with a limit of 100 and 90 written, a 30-byte write gets room for 10; the next call
    // finds none and sets ENOSPC.
    if (file.limit.bytes < 0) return size;
    const std::int64_t room = file.limit.bytes - file.written;
    if (room <= 0) {
        file.error = ENOSPC;
        return 0;
    }
    return static_cast<std::uint64_t>(room) < size ? static_cast<std::size_t>(room) : size;
}

// Example: entry "a.png.1234.tmp" with target name "a.png" gives 1234; the size test also rejects
// an empty number.
std::optional<std::uint32_t> temporary_owner(const std::string& entry, const std::string& target_name) {
    const std::string prefix = target_name + ".", suffix = ".tmp";
    if (target_name.empty() || entry.size() <= prefix.size() + suffix.size() ||
        entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string digits = entry.substr(prefix.size(), entry.size() - prefix.size() - suffix.size());
    // A leading zero is refused so that each id has one name, the one to_string writes.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return std::nullopt;
    const unsigned long long id = std::stoull(digits);  // ten digits at most: no overflow
    // Ten digits can still exceed 2^32 - 1.
    if (id > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

}  // namespace vesquin
