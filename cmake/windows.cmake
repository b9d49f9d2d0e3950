# The Windows build (cross-built with cmake/mingw-w64-x86_64.cmake): programs that need no
# DLLs, a manifest that makes UTF-8 the code page of the C runtime, and Wine for the tests.
set(VESQUIN_PYTHON OFF)
set(VESQUIN_BENCH OFF)
# _USE_MATH_DEFINES: M_PI, which glibc gives every g++ program. __USE_MINGW_ANSI_STDIO: the
# C99 printf and scanf of MinGW (%zu, two-digit exponents), which print numbers as glibc does.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _USE_MATH_DEFINES
                        __USE_MINGW_ANSI_STDIO=1)
# The C and C++ runtimes, winpthreads and zlib are linked in.
add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)

# Resource for every program: the manifest (UTF-8 code page, long paths).
enable_language(RC)
set(VESQUIN_WINDOWS_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/vesquin.rc)

# nlohmann-json is header-only; Debian's Linux package serves the cross build too. Its own
# CMake files would add /usr/include, whose C headers are Linux's, so the one folder is
# offered on its own.
set(VQ_NLOHMANN_ROOT ${CMAKE_BINARY_DIR}/nlohmann-json)
file(MAKE_DIRECTORY ${VQ_NLOHMANN_ROOT}/include)
file(CREATE_LINK /usr/include/nlohmann ${VQ_NLOHMANN_ROOT}/include/nlohmann SYMBOLIC)
file(WRITE ${VQ_NLOHMANN_ROOT}/nlohmann_jsonConfig.cmake
     "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
     "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
     "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${VQ_NLOHMANN_ROOT}/include)\n"
     "endif()\n")
set(nlohmann_json_DIR ${VQ_NLOHMANN_ROOT} CACHE PATH "nlohmann-json for the cross build" FORCE)

# Tests run under Wine in a prefix of this build's own, made on first use.
if(CMAKE_CROSSCOMPILING AND VESQUIN_WINE)
  set(VESQUIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
  find_program(VESQUIN_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(VESQUIN_WINESERVER)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-server.in ${CMAKE_BINARY_DIR}/wine-server @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endif()
