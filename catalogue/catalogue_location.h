// Where the catalogue folder is when -d does not name it.
#pragma once

#include <string>

namespace vesquin {

// The system folder tried last: Torvane's on Windows; on Linux the default installation's.
#ifdef _WIN32
inline constexpr const char* kSystemCatalogueDir = "C:/PlateSolverCatalog";
#else
inline constexpr const char* kSystemCatalogueDir = "/usr/local/share/vesquin/catalogue";
#endif

// Given the path of an installed executable (empty when unknown). Returns the catalogue
// folder of its installation: PREFIX/share/vesquin/catalogue for PREFIX/bin/PROGRAM, else
// kSystemCatalogueDir (the same folder for the default prefix /usr/local). Never throws.
std::string installed_catalogue_dir(const std::string& executable);

// Given the path of the running executable (empty when unknown) and the first program
// argument (may be null). Returns the first of these folders that holds a file "stars.bin":
// the executable's folder, then the folder of argv[0] made absolute (they differ when the
// program was started through a link), then installed_catalogue_dir of the executable;
// else that installed folder (kSystemCatalogueDir outside an installation). Never throws.
std::string locate_catalogue(const std::string& executable, const char* argv0);

}  // namespace vesquin
