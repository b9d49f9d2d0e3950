// Catalogues the tests build once with the real builder and keep in the build folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vesquin::test {

// Given the cache's folder name (made beside the running test program), a key naming the
// catalogue's inputs (the builder's size and time are added to it), the builder, and a step
// that prepares a private work folder and returns the builder's arguments but --out.
// Returns the catalogue folder, built on the first call for the key. Processes building
// the same key at once each build; the first to finish publishes. Throws
// std::runtime_error when the build fails.
std::string cached_build(const std::string& cache_name, std::string key, const std::string& builder_exe,
                         const std::function<std::vector<std::string>(const std::string& work)>& arguments);

}  // namespace vesquin::test
