// Test fixture: one rendered field with its catalogue and its truth, solved by the real
// program in the tests of the result files.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/app/run_fixture.h"
#include "tests/support/rendered_field.h"
#include "tests/support/report_values.h"
#include "tools/render/sky_simulator.h"

namespace vesquin::test {

// Runs /usr/bin/python3 (which has astropy) on a script with arguments.
inline ProgramResult python(const std::string& script, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-c", script});
    return run_program("/usr/bin/python3", arguments);
}

class SolvedField : public RenderedField<800, 600> {};

}  // namespace vesquin::test
