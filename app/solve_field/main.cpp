// Process entry of vesquin-solve-field: astrometry.net's solve-field command line.
#include "app/solve_field/solve_field_run.h"
#include "platform/broken_pipe.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
    // A caller that stops reading must not cost the run its result files.
    vesquin::ignore_broken_pipe();
    vesquin::plain_standard_streams();
    return vesquin::run_solve_field(argc, argv);
}
