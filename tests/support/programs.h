// The programs of this build that end-to-end tests run. Header only: the paths come from the
// compile definitions of each test program.
#pragma once

namespace vesquin::test {

#ifdef VESQUIN_CATALOGUE_EXE
inline constexpr const char* kCatalogueBuilder = VESQUIN_CATALOGUE_EXE;
#else
inline constexpr const char* kCatalogueBuilder = nullptr;  // built without the builder
#endif

// Tests too slow under AddressSanitizer (whole-sky catalogue builds) skip themselves there.
#if defined(VESQUIN_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace vesquin::test
