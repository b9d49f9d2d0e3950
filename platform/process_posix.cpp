/*
 * Answers the process questions with POSIX calls: sysconf for processors, CLOCK_MONOTONIC for
 * time, the /proc/self/exe link for the executable, and single quotes for shell quoting.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <thread>

namespace vesquin {

int logical_processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Below 1 means sysconf failed; hardware_concurrency, which may be 0, is tried next, and the
    // result is clamped to 1..INT_MAX.
    if (n < 1) n = static_cast<long>(std::thread::hardware_concurrency());
    return n < 1 ? 1 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

double now_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: 3 s and 500000000 ns give 3500000000 ticks, 3.5 seconds.
    long long ticks = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    return static_cast<double>(ticks) / 1e9;
}

std::string executable_path() {
    char buffer[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    // readlink writes no terminating null; the length n bounds the string.
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string shell_quote(const std::string& argument) {
    static const char* safe =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.,/:=+@%";
    // An empty argument is quoted as '' so the shell still sees it.
    if (!argument.empty() && argument.find_first_not_of(safe) == std::string::npos) return argument;
    std::string quoted = "'";
    for (char c : argument) {
        // Example: it's becomes 'it'\''s': close the quote, an escaped quote, reopen.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string process_command_line(int argc, const char* const* argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        line += shell_quote(argv[i] ? argv[i] : "");
    }
    return line;
}

std::string system_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("error ") + std::to_string(error_number);
}

}  // namespace vesquin
