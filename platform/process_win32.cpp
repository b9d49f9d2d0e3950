#include "platform/process.h"

#include <cstring>
#include <thread>

#include "platform/win32_text.h"

namespace vesquin {

int logical_processor_count() {
    const DWORD n = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (n >= 1) return static_cast<int>(n);
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware >= 1 ? static_cast<int>(hardware) : 1;
}

double now_seconds() {
    static const long long frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1LL;
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    // Nanosecond ticks without overflow: whole seconds and the remainder apart.
    const long long ticks = counter.QuadPart / frequency * 1000000000LL +
                            counter.QuadPart % frequency * 1000000000LL / frequency;
    return static_cast<double>(ticks) / 1e9;
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);  // cut short: a long path
    }
    if (buffer.rfind(L"\\\\?\\", 0) == 0 && buffer.rfind(L"\\\\?\\UNC\\", 0) != 0) buffer.erase(0, 4);
    return utf8_text(buffer);
}

std::string shell_quote(const std::string& argument) {
    // The rules by which the C runtime splits a command line (CommandLineToArgvW): quotes
    // around an argument with blanks or quotes; a quote inside is escaped with a backslash,
    // and the backslashes right before a quote or the closing quote are doubled.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
        else quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

std::string process_command_line(int argc, const char* const* argv) {
    // The line exactly as the system holds it for the process, as the calling program gave it.
    const wchar_t* line = ::GetCommandLineW();
    if (line != nullptr && *line != L'\0') return utf8_text(line, std::wcslen(line));
    std::string joined;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) joined += ' ';
        joined += shell_quote(argv[i] ? argv[i] : "");
    }
    return joined;
}

std::string system_error_text(int error_number) {
    char buffer[256];
    if (::strerror_s(buffer, sizeof buffer, error_number) != 0) return "error " + std::to_string(error_number);
    return buffer;
}

}  // namespace vesquin
