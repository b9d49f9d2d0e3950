// Process entry: one run of the command line; its result is the exit code.
#include "app/run.h"
#include "platform/broken_pipe.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
    // A reader that stops early must not cost the run its result files or its exit code.
    vesquin::ignore_broken_pipe();
    vesquin::plain_standard_streams();
    return vesquin::run_command_line(argc, argv, "");
}
