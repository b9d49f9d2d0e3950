// Process entry: one run of the command line; its result is the exit code.
#include "app/run.h"

int main(int argc, char** argv) { return vesquin::run_command_line(argc, argv, ""); }
