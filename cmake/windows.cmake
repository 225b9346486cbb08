# The 64-bit Windows build (cmake/toolchains/mingw-w64-x86_64.cmake): static C and C++ runtimes,
# so the programs and DLLs need nothing but Windows' own libraries, and exports by name.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        # localtime_r and gmtime_r over the C runtime's _s functions
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L
                        # printf with the C99 conversions (%zu, %lld) the sources use
                        __USE_MINGW_ANSI_STDIO=1)
add_link_options(-static)
set(ZLIB_USE_STATIC_LIBS ON)
# Windows has no rpath: every program and DLL lands in one folder, as CMakeLists.txt sets.

# qmdev_windows_exports(<shared library> <.def file>): the DLL exports exactly the names the
# file lists (no automatic export of every global).
function(qmdev_windows_exports target def_file)
  target_link_options(${target} PRIVATE ${def_file})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def_file})
endfunction()

# GoogleTest built from Debian's sources (libgtest-dev ships them under /usr/src).
macro(qmdev_windows_gtest)
  set(QMDEV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (libgtest-dev)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Its CMake file names the targets GTest::gtest and GTest::gtest_main, as the package does.
  add_subdirectory(${QMDEV_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()

# Tests and test discovery run the programs under Wine, in a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)

# Header-only libraries of the build machine (stb from libstb-dev), without the rest of
# /usr/include, which belongs to the Linux C library.
set(QMDEV_WINDOWS_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QMDEV_WINDOWS_HOST_HEADERS})
file(CREATE_LINK /usr/include/stb ${QMDEV_WINDOWS_HOST_HEADERS}/stb SYMBOLIC)

# libdeflate from the source scripts/setup fetches from Debian's archive (there is no mingw
# build of it): the library files and the x86 processor feature probe.
function(qmdev_windows_libdeflate)
  set(dir ${QMDEV_DEPS_DIR}/libdeflate)
  if(NOT EXISTS ${dir}/libdeflate.h)
    message(FATAL_ERROR "libdeflate source not found in ${dir}; run scripts/setup")
  endif()
  file(GLOB sources ${dir}/lib/*.c)
  add_library(qm_libdeflate STATIC ${sources} ${dir}/lib/x86/cpu_features.c)
  target_include_directories(qm_libdeflate SYSTEM PUBLIC ${dir})
  set_target_properties(qm_libdeflate PROPERTIES COMPILE_OPTIONS "-w")
endfunction()
