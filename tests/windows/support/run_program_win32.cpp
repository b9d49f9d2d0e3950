// run_program for the Windows test build: CreateProcessW with the output in temporary files.
#include "tests/support/run_program.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "platform/win32_text.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin::test {

namespace {

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(wide_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_folder) {
    TempDir capture;
    const std::string out_path = capture.file("stdout");
    const std::string err_path = capture.file("stderr");
    std::string line = shell_quote(program);
    for (const std::string& a : arguments) line.append(" ").append(shell_quote(a));
    std::wstring command = wide_text(line);

    ProgramResult result;
    HANDLE in = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = wide_path(working_folder);
    // Under Wine on a loaded machine, starting a process now and then fails for a moment: a few
    // tries before the run counts as not started (exit_code -1, the reason on err).
    bool started = false;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) ::Sleep(200);
        started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   working_folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        if (!started) start_error = ::GetLastError();
    }
    ::CloseHandle(in);
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) {
        result.err = "CreateProcessW failed with error " + std::to_string(start_error);
        return result;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    // A crash ends a Windows program with its exception code (0xC0000005 and the like).
    result.signaled = code >= 0xC0000000u;
    result.exit_code = result.signaled ? 128 + 11 : static_cast<int>(code);
    result.out = read_whole_file(out_path);
    result.err = read_whole_file(err_path);
    return result;
}

}  // namespace vesquin::test
