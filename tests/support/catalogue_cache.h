// Catalogues the tests build once with the real builder and keep in the build folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/render/sky_simulator.h"

namespace vesquin::test {

// Given the cache's folder name (made beside the running test program), a key naming the
// catalogue's inputs (the builder's size and time are added to it), the builder, and a step
// that prepares a private work folder and returns the builder's arguments but --out.
// Returns the catalogue folder, built on the first call for the key. Processes building
// the same key at once each build; the first to finish publishes. Throws
// std::runtime_error when the build fails.
std::string cached_build(const std::string& cache_name, std::string key, const std::string& builder_exe,
                         const std::function<std::vector<std::string>(const std::string& work)>& arguments);

// A catalogue folder built by the builder tool from `stars` (plus `builder_args`, e.g.
// "--no-quads"), kept in a cache folder beside the running program so that the test
// processes of one run build each sky once. Concurrent builders are safe: each builds
// in its own folder and moves it into place whole. Returns the folder; throws
// std::runtime_error with the builder's message when it fails.
std::string cached_catalogue(const std::string& builder_exe, const std::vector<render::SkyStar>& stars,
                             const std::vector<std::string>& builder_args = {});

}  // namespace vesquin::test
