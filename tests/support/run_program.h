// Test fixture: runs a program to its end and captures what it printed and its exit code.
#pragma once

#include <string>
#include <vector>

namespace vesquin::test {

struct ProgramResult {
    int exit_code = -1;     // the code passed to exit, or 128 + signal number
    bool signaled = false;  // ended by a signal (a crash)
    std::string out;        // standard output
    std::string err;        // standard error
    double peak_memory_bytes = 0.0;  // the largest resident size of it or of a program it ran
};

// Given the program's path, its arguments (without the program name) and a working folder
// (empty: the caller's). Standard input is /dev/null. Output goes through temporary files,
// so a program that prints a lot never blocks. Returns exit_code -1 when it cannot start.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& working_folder = "");

}  // namespace vesquin::test
