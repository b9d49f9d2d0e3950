// The entry points of the code that needs cfitsio, libtiff, libpng, libjpeg or cairo, as one
// table that the module vesquin-libraries.so hands out. Loading those libraries and theirs
// (sixty in all) takes longer than many a hinted solve, and most runs read a plain FITS file
// and draw nothing: the vesquin program loads the module when a run first needs it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "formats/pixel_limit.h"
#include "formats/star_table.h"
#include "solve/solution.h"
#include "writers/annotated_png.h"

namespace vesquin {

struct LibraryCalls {
    // Both sides of the table must come from one build: the module checks nothing itself.
    std::uint32_t table_bytes = sizeof(LibraryCalls);
    const char* version = nullptr;
    // The module holds its own copy of the layers below, thread_count included: each call
    // through the table first hands it the program's.
    void (*set_thread_count)(int n) = nullptr;

    FitsImage (*read_cfitsio_image)(const std::string& path, bool gzip, PixelLimit limit) = nullptr;
    StarTable (*read_star_table)(const std::string& path) = nullptr;
    FitsImage (*read_tiff_image)(const std::string& path, PixelLimit limit) = nullptr;
    FitsImage (*read_png_image)(const std::string& path, PixelLimit limit) = nullptr;
    FitsImage (*read_jpeg_image)(const std::string& path, PixelLimit limit) = nullptr;
    bool (*write_annotated_png)(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                                const std::vector<double>& y, const std::vector<MatchedStar>& matched,
                                const Solution& solution, const PictureOptions& options) = nullptr;
    bool (*write_detections_png)(const std::string& path, const FitsImage& image, const std::vector<double>& x,
                                 const std::vector<double>& y, const PictureOptions& options) = nullptr;
};

// The module's file name and the C name of its entry, which returns its table.
constexpr const char* kLibraryModuleName = "vesquin-libraries.so";
constexpr const char* kLibraryCallsEntry = "vesquin_library_calls";
using LibraryCallsEntry = const LibraryCalls* (*)();

// The places the module is looked for, in order: beside the running program (a build tree),
// then in ../lib/vesquin/ from it (an installation).
std::vector<std::string> library_module_paths(const std::string& program_path);

// Given what the caller is about to do, for the message ("reading TIFF images"). Returns the
// module's table, loading the module the first time, with the module's thread_count set to
// the program's. Throws std::runtime_error("reading TIFF
// images needs vesquin-libraries.so, which could not be loaded: REASON") when no place holds
// a module of this build.
const LibraryCalls& library_calls(const std::string& needed_for);

// The same for a reader of the file at `path`: the message starts "PATH: ", as readers' do.
const LibraryCalls& library_calls_for_file(const std::string& path, const std::string& needed_for);

}  // namespace vesquin
