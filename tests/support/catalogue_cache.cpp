/*
 * Builds a catalogue folder with an external builder program once for each distinct input and
 * reuses it afterwards, both across calls and across processes. cached_build hashes a key into the
 * folder name, builds in a work folder private to the process and renames the result into place.
 * cached_catalogue forms the key from a star list and the builder arguments, and supplies the step
 * that writes the stars as CSV input.
 */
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
    // Adding the builder's size and modification time means a rebuilt builder gives a new key, so
    // catalogues from an older builder are not reused; errors from either query are ignored.
    for (const std::string& part : {std::to_string(fs::file_size(builder_exe, ec)),
                                    std::to_string(fs::last_write_time(builder_exe, ec).time_since_epoch().count())}) {
        key += '\n';
        key += part;
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
    // The folder name is the 16-hex-digit FNV-1a hash of every key byte, so equal keys share one
    // folder.
    for (const unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ull;
    char name[40];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    // Beside the running test program, inside the build folder, whatever the working folder.
    const std::string exe = executable_path();
    const fs::path cache = (exe.empty() ? fs::current_path() : fs::path(exe).parent_path()) / cache_name;
    const fs::path target = cache / name;
    // A finished catalogue is recognised by its stars.bin alone.
    if (fs::exists(target / "stars.bin")) return target.string();

    fs::create_directories(cache);
    // The process id keeps concurrent builders of the same key out of each other's folders;
    // remove_all clears whatever an earlier run with the same id left behind.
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
    // Reached when the rename failed and no other process published the catalogue either.
    if (!fs::exists(target / "stars.bin")) throw std::runtime_error("catalogue cache " + target.string() + " missing");
    return target.string();
}

std::string cached_catalogue(const std::string& builder_exe, const std::vector<render::SkyStar>& stars,
                             const std::vector<std::string>& builder_args) {
    // Key: the stars and the arguments.
    std::string key;
    char line[160];
    for (const render::SkyStar& s : stars) {
        // Coordinates enter the key to 9 decimals, proper motions to whole units and magnitudes to
        // 2 decimals, so stars that differ only beyond that share one cache entry.
        std::snprintf(line, sizeof line, "%.9f,%.9f,%.0f,%.0f,%.2f\n", s.ra_deg, s.dec_deg, s.pmra_mas, s.pmdec_mas,
                      s.mag);
        key += line;
    }
    for (const std::string& a : builder_args) key += a + "\n";
    return cached_build("vq-sky-cache", key, builder_exe, [&](const std::string& work) {
        const std::string csv = work + "/sky.csv";
        if (!render::write_star_csv(csv, stars)) throw std::runtime_error("cannot write " + csv);
        std::vector<std::string> args = {"--input", csv};
        args.insert(args.end(), builder_args.begin(), builder_args.end());
        return args;
    });
}

}  // namespace vesquin::test
