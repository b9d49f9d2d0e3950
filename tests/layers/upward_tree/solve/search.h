// Fixture of the layer check: includes that point down, and the file's own folder.
#pragma once

#include "catalogue/catalogue.h"
#include "platform/files.h"
#include "solve/solution.h"
