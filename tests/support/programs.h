// The programs of this build that end-to-end tests run. Header only: the paths come from the
// compile definitions of each test program.
#pragma once

namespace vesquin::test {

#ifdef VESQUIN_CATALOGUE_EXE
inline constexpr const char* kCatalogueBuilder = VESQUIN_CATALOGUE_EXE;
#else
inline constexpr const char* kCatalogueBuilder = nullptr;  // built without the builder
#endif

}  // namespace vesquin::test
