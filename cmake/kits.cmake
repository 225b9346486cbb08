# UI kits: small widget libraries of our own on Dear ImGui, one folder each under kits/
# (kits/<kit>/include, kits/<kit>/src), tests under tests/kits/<kit>.

# qmdev_add_kit(<kit> SOURCES <files...> [LINKS <targets...>])
# Declares the static library qm_kit_<kit> with its public include folder. Kits draw through
# Dear ImGui only: no window layer, no host, no operating-system code.
function(qmdev_add_kit kit)
  cmake_parse_arguments(KIT "" "" "SOURCES;LINKS" ${ARGN})
  add_library(qm_kit_${kit} STATIC ${KIT_SOURCES})
  target_include_directories(qm_kit_${kit} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(qm_kit_${kit} PUBLIC qm_imgui ${KIT_LINKS})
endfunction()

# qmdev_add_kit_test(<kit> SOURCES <files...> [LINKS <targets...>])
# A headless GoogleTest program for one kit, run by ctest.
function(qmdev_add_kit_test kit)
  cmake_parse_arguments(KT "" "" "SOURCES;LINKS" ${ARGN})
  qmdev_add_test(kit_${kit}_tests SOURCES ${KT_SOURCES} LINKS qm_kit_${kit} ${KT_LINKS}
                 DISCOVERY DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endfunction()
