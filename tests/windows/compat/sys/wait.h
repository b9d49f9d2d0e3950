// Windows test build: std::system returns the program's exit code itself, and a program is
// never ended by a signal.
#pragma once

#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) (status)
#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0
