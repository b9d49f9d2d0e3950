// The --out folder of a build: made when missing, removed again when the build fails, and
// locked against other builds into it for the whole build, so that what is published there
// is always one build's stars.bin with the same build's quad file.
#pragma once

#include <string>
#include <vector>

#include "platform/file_lock.h"

namespace vesquin {

struct OutputFolder {
    std::string path;
    std::vector<std::string> created;  // folders this build made, outermost first
    FileLock lock;
    bool keep = false;  // set once the build has published

    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    // Unless kept: removes the folders this build made, innermost first, each only when
    // empty (another build may have published into it meanwhile).
    ~OutputFolder();
};

// Given the --out path and a sink for the one line said while waiting. Makes the folder
// (and missing parents) and takes the lock; a build that finds the lock held says so and
// waits for the other build to end. Throws std::runtime_error("cannot make the folder
// PATH") or ("cannot lock the folder PATH: reason").
void open_output_folder(const std::string& path, OutputFolder& folder, void (*say)(const std::string&));

}  // namespace vesquin
