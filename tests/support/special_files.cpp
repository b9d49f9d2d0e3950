/*
 * Makes files that are not regular files for tests, namely a FIFO and a bound Unix socket. It also
 * bounds steps that may block forever: completes_within runs a callback in a forked child and
 * kills it after a deadline, and run_program_bounded wraps run_program in coreutils timeout.
 */
#include "tests/support/special_files.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace vesquin::test {

bool make_fifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

bool make_socket_file(const std::string& path) {
    sockaddr_un address{};
    // sun_path must hold the path plus its terminating NUL, so a path of sizeof sun_path bytes or
    // more is refused rather than cut short.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int handle = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (handle < 0) return false;
    // Binding creates the socket file. Closing the handle afterwards leaves the file in place.
    const bool bound = ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(handle);
    return bound;
}

bool completes_within(double seconds, const std::function<void()>& step) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The step runs in a copy of the process, so whatever it blocks on or changes stays in the
        // child. _exit skips exit handlers and stdio flushing in the copy.
        step();
        ::_exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // Polls every 10 ms. Only a normal exit with status 0 counts, so a crash or a nonzero exit
        // also returns false.
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The blocking waitpid above has reaped the killed child, so no zombie is left behind.
    return false;
}

ProgramResult run_program_bounded(const std::string& program, const std::vector<std::string>& arguments,
                                  double seconds) {
    // Builds "timeout -s KILL SECONDS PROGRAM ARGS...". to_string writes 60.0 as "60.000000", a
    // decimal duration that timeout accepts.
    std::vector<std::string> words{"-s", "KILL", std::to_string(seconds), program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_program("/usr/bin/timeout", words);
}

}  // namespace vesquin::test
