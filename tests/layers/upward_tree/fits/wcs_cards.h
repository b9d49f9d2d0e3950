// Fixture of the layer check: an include of the solver from the FITS layer, one layer up.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "solve/tan_sip.h"
