// Test fixture: files that are not regular files (FIFO, socket), and guards that end a test
// step which would block forever.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace vesquin::test {

// A FIFO at path. Returns false when it cannot be made.
bool make_fifo(const std::string& path);

// A Unix socket file at path (bound, then closed; the file stays). False on failure.
bool make_socket_file(const std::string& path);

// Runs `step` in a forked child and waits up to `seconds` for it to return. Returns true
// when it returned in time; a child still running is killed and false returned.
bool completes_within(double seconds, const std::function<void()>& step);

// run_program under coreutils timeout: a program still running after `seconds` is killed
// (exit code 137), so that a hang fails the test instead of stopping the suite.
ProgramResult run_program_bounded(const std::string& program, const std::vector<std::string>& arguments,
                                  double seconds = 60.0);

}  // namespace vesquin::test
