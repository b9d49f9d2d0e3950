# Checks that every project include points down the layer order:
#   platform -> base -> fits -> formats -> detect -> catalogue -> solve -> writers
#   -> library_module -> app -> tools -> python -> tests -> bench, fuzz
# A source file of one folder may include the headers of its own folder and of the folders
# before it (the benchmarks render and measure through the tests' fixtures). Run as: cmake -DROOT=<source tree> -P check_layers.cmake. Prints one line per
# upward include ("path:line: layer includes other/...") and fails when there is any.
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()

set(layers platform base fits formats detect catalogue solve writers library_module app tools python tests bench fuzz)
# The benchmarks and the fuzz targets share the top rank; neither includes the other.
set(top_rank 13)

set(upward 0)
set(scanned 0)
foreach(layer IN LISTS layers)
  list(FIND layers ${layer} rank)
  if(rank GREATER top_rank)
    set(rank ${top_rank})
  endif()
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source IN LISTS sources)
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS ${ROOT}/${source} lines)
    set(line_number 0)
    foreach(line IN LISTS lines)
      math(EXPR line_number "${line_number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      list(FIND layers ${target} target_rank)
      if(target_rank EQUAL -1 OR target STREQUAL layer)
        continue()  # not a project folder, or the file's own
      endif()
      if(target_rank GREATER top_rank)
        set(target_rank ${top_rank})
      endif()
      if(NOT target_rank LESS rank)
        message("${source}:${line_number}: ${layer} includes ${target}/")
        math(EXPR upward "${upward} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "layer check: no source files under ${ROOT}")
endif()
if(upward GREATER 0)
  message(FATAL_ERROR "layer check: ${upward} upward include(s) in ${scanned} files")
endif()
message("layer check: ${scanned} files, every include points down")
