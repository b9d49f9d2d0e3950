// Fixture of the layer check: a shipped tool built on test code.
#include "tests/support/sky_simulator.h"
#include "tools/render/star_field.h"
