#include "tests/support/catalogue_cache.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/process.h"
#include "tests/support/run_program.h"

namespace vesquin::test {

std::string cached_build(const std::string& cache_name, std::string key, const std::string& builder_exe,
                         const std::function<std::vector<std::string>(const std::string& work)>& arguments) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const std::string& part : {std::to_string(fs::file_size(builder_exe, ec)),
                                    std::to_string(fs::last_write_time(builder_exe, ec).time_since_epoch().count())}) {
        key += '\n';
        key += part;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    for (const unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
    char name[40];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    // Beside the running test program, inside the build folder, whatever the working folder.
    const std::string exe = executable_path();
    const fs::path cache = (exe.empty() ? fs::current_path() : fs::path(exe).parent_path()) / cache_name;
    const fs::path target = cache / name;
    if (fs::exists(target / "stars.bin")) return target.string();

    fs::create_directories(cache);
    const fs::path work = cache / (std::string(name) + ".build." + std::to_string(::getpid()));
    fs::remove_all(work, ec);
    fs::create_directories(work);
    std::vector<std::string> args = arguments(work.string());
    args.insert(args.end(), {"--out", (work / "catalogue").string()});
    const ProgramResult r = run_program(builder_exe, args);
    if (r.exit_code != 0) {
        fs::remove_all(work, ec);
        throw std::runtime_error("catalogue builder failed (" + std::to_string(r.exit_code) + "): " + r.err);
    }
    fs::rename(work / "catalogue", target, ec);  // fails when another process was first
    fs::remove_all(work, ec);
    if (!fs::exists(target / "stars.bin")) throw std::runtime_error("catalogue cache " + target.string() + " missing");
    return target.string();
}

}  // namespace vesquin::test
