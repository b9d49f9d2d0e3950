// The programs of this build that end-to-end tests run. Header only: the paths come from the
// compile definitions of each test program.
#pragma once

#include <unistd.h>

namespace vesquin::test {

#ifdef VESQUIN_CATALOGUE_EXE
inline constexpr const char* kCatalogueBuilder = VESQUIN_CATALOGUE_EXE;
#else
inline constexpr const char* kCatalogueBuilder = nullptr;  // built without the builder
#endif

// The real star data of the tests that need some: Debian's Tycho-2 file, or null when it is
// not installed (such a test skips with kTycho2Missing).
#ifdef VESQUIN_TYCHO2
inline const char* tycho2_file() { return ::access(VESQUIN_TYCHO2, R_OK) == 0 ? VESQUIN_TYCHO2 : nullptr; }
#endif
inline constexpr const char* kTycho2Missing =
    "Debian's Tycho-2 file is not installed (package astrometry-data-tycho2-07-littleendian; "
    "tools/install_test_deps.sh installs it)";

// Tests too slow under AddressSanitizer (whole-sky catalogue builds) skip themselves there.
#if defined(VESQUIN_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace vesquin::test
