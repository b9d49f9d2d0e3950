#include "app/output_collisions.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/file_identity.h"
#include "platform/path_text.h"

namespace vesquin {

namespace {

namespace fs = std::filesystem;

// The path made absolute and lexically normal ("./", "..", doubled separators resolved).
std::string normalised(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs_path(path), error);
    return path_text((error ? fs_path(path) : absolute).lexically_normal());
}

// The folder entry a path names: its folder's identity and its own name.
bool same_entry(const std::string& a, const std::string& b) {
    const fs::path pa = fs_path(a), pb = fs_path(b);
    if (pa.filename() != pb.filename()) return false;
    const std::string da = pa.parent_path().empty() ? "." : path_text(pa.parent_path());
    const std::string db = pb.parent_path().empty() ? "." : path_text(pb.parent_path());
    return same_file(file_identity(da), file_identity(db));
}

struct Output {
    std::string option;
    std::string path;
    std::string message_head;  // "the star list X" or "the result file X"
    std::string advice;        // what to do instead
};

std::vector<Output> outputs_of(const RunOptions& o) {
    std::vector<Output> out;
    if (!o.stars_out_path.empty())
        out.push_back({"--stars-out", o.stars_out_path, "the star list " + o.stars_out_path,
                       "choose another file for --stars-out"});
    if (o.legacy()) {
        std::vector<std::string> files = {o.output_base + ".wcs", o.output_base + ".ini"};
        if (o.log) files.push_back(o.output_base + ".log");
        for (const std::string& f : files) out.push_back({"-o", f, "the result file " + f, "choose another output with -o"});
    }
    const std::pair<const char*, const std::string*> named[] = {
        {"--json", &o.json_path}, {"--matches", &o.matches_path}, {"--annotate", &o.annotate_path},
        {"--new-fits", &o.new_fits_path}};
    for (const auto& [option, path] : named) {
        if (path->empty() || (*path == "-" && std::string(option) == "--json")) continue;
        out.push_back({option, *path, std::string("the ") + option + " file " + *path,
                       std::string("choose another file for ") + option});
    }
    return out;
}

}  // namespace

bool names_same_file(const std::string& a, const std::string& b) {
    const FileIdentity ia = file_identity(a);
    const FileIdentity ib = file_identity(b);
    if (same_file(ia, ib)) return true;
    if (normalised(a) == normalised(b)) return true;
    // A file not yet made can still be reached under two spellings of its folder.
    return (!ia.exists || !ib.exists) && same_entry(a, b);
}

std::optional<std::string> output_collision(const RunOptions& options) {
    for (const Output& output : outputs_of(options)) {
        for (const std::string* input : {&options.file, &options.fits_path, &options.stars_path}) {
            if (input->empty() || !names_same_file(output.path, *input)) continue;
            // Only a legacy run has result files, and its one input is the image of -f.
            const char* what = output.option == "-o" ? " would replace the image " : " would replace the input ";
            return output.message_head + what + *input + "; " + output.advice + "\n";
        }
    }
    return std::nullopt;
}

}  // namespace vesquin
