/*
 * Starts a program with posix_spawn, with standard input from /dev/null and standard output and
 * error sent into files in a private temporary folder. It then waits with wait4 for the exit
 * status and peak resident size, and reads both files back into the result. The capture folder
 * exists only for the duration of the call.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace vesquin::test {

namespace {

// A file that cannot be opened gives "", because the stream iterator is at its end at once.
std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// wait4's usage covers the child and the children it waited for (a program run under
// timeout is measured too).
int wait_for(pid_t pid, bool& signaled, double& peak_bytes) {
    int status = 0;
    rusage usage{};
    // The wait is retried after a signal interrupts it. Any other failure returns -1 and leaves
    // signaled and peak_bytes unchanged.
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return -1;
    // On Linux ru_maxrss is in kilobytes, hence the factor 1024. For example, 51200 becomes
    // 52428800 bytes.
    peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    signaled = WIFSIGNALED(status);
    // Follows the shell convention, so a death by SIGKILL (9) gives 137.
    if (signaled) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_folder) {
    TempDir capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into `words`, which outlives the spawn and is not resized afterwards, so these
    // pointers stay valid.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The change of folder happens in the child only. The test process keeps its own working
    // folder.
    if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    ProgramResult result;
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A start failure returns the default result: exit_code -1, signaled false, and empty output.
    if (failed != 0) return result;
    result.exit_code = wait_for(pid, result.signaled, result.peak_memory_bytes);
    result.out = read_whole_file(out_path);
    result.err = read_whole_file(err_path);
    return result;
}

}  // namespace vesquin::test
