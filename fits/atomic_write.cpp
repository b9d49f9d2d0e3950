#include <cerrno>
#include <cstdio>
#include <memory>

#include "fits/wcs_file.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/output_file.h"

namespace vesquin {

// Creates the temporary file. A file of the same name can only be left by a killed earlier
// process that had our process id; it is stale and is replaced.
static bool create_temporary(const std::string& temporary, DiskLimit limit, OutputFile& file) {
    if (create_output_file(temporary, 0666, limit, file)) return true;
    if (file.error != EEXIST || !remove_file(temporary)) return false;
    return create_output_file(temporary, 0666, limit, file);
}

// True when the file holds exactly the expected bytes.
static bool file_holds(const std::string& path, const std::string& expected) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(path, "rb"), &std::fclose);
    if (!in) return false;
    std::string content(expected.size() + 1, '\0');
    std::size_t got = std::fread(content.data(), 1, content.size(), in.get());
    return got == expected.size() && content.compare(0, got, expected) == 0;
}

bool write_file_atomically(const std::string& path, const std::string& bytes, DiskLimit limit) {
    // A file its owner protected is not replaced, although the folder would allow it.
    if (is_write_protected(path)) return false;
    remove_stale_temporaries(path);
    const std::string temporary = temporary_path(path);
    OutputFile file;
    if (!create_temporary(temporary, limit, file)) return false;
    // The data must be on the disk before the rename, or a power cut could leave an empty
    // file under the target's name.
    bool ok = write_output(file, bytes.data(), bytes.size());
    ok = finish_output(file) && ok;
    ok = ok && file_holds(temporary, bytes);
    ok = ok && replace_file(temporary, path);
    if (!ok) {
        remove_file(temporary);
        return false;
    }
    // The rename is done; a failed flush of the folder cannot be undone and is not reported.
    sync_path(parent_folder(path));
    return true;
}

}  // namespace vesquin
