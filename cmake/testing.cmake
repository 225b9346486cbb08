# qmdev_add_test(<program> SOURCES <files...> [LINKS <targets...>]
#                [DISCOVERY <gtest_discover_tests options...> | NO_DISCOVERY])
# A GoogleTest program with gtest_main and what it uses, its tests registered with ctest
# (DISCOVERY_TIMEOUT 30 unless DISCOVERY says otherwise). NO_DISCOVERY leaves the registration to
# the caller, for a program whose tests run in groups of different settings.
function(qmdev_add_test name)
  cmake_parse_arguments(T "NO_DISCOVERY" "" "SOURCES;LINKS;DISCOVERY" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LINKS})
  if(T_NO_DISCOVERY)
    return()
  endif()
  if(NOT T_DISCOVERY)
    set(T_DISCOVERY DISCOVERY_TIMEOUT 30)
  endif()
  gtest_discover_tests(${name} ${T_DISCOVERY})
endfunction()
