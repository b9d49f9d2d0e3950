// A legacy run's claim on its result files against other runs on the same image or output
// base. Each run notes the result files as they were when it started; its first output
// takes an advisory lock on the folder(s) it writes in, held until the run ends. A run
// that finds that another run published results after it started stands down and writes
// nothing, so the files always hold exactly one run's results.
#pragma once

#include <string>
#include <vector>

#include "platform/file_identity.h"
#include "platform/file_lock.h"

namespace vesquin {

struct ResultClaim {
    std::string ini_path;
    std::string image_path;           // empty unless the run updates the image
    std::vector<std::string> folders;  // where the run writes
    FileIdentity ini_at_start;
    FileIdentity image_at_start;
    std::vector<FileLock> locks;
    bool taken = false;
    bool superseded = false;
};

// Given the output base, the image and whether the run updates it. Returns the claim with
// the state at the start of the run noted; nothing is locked yet.
ResultClaim start_result_claim(const std::string& output_base, const std::string& image, bool update);

// Takes the locks (waiting for another run's output phase to end) on the first call.
// Returns false when another run published its .ini, or replaced the image that this run
// updates, since this run started; this run must then write nothing. A folder that cannot
// be locked (read-only medium, no such folder) is passed over: the writes then fail or
// succeed on their own.
bool take_result_claim(ResultClaim& claim);

}  // namespace vesquin
