# Dear ImGui 1.86 from Debian's source package (fetched by scripts/setup), built with our own
# configuration: position-independent for the shared library, test-engine item hooks enabled.
set(QMDEV_IMGUI_DIR "${QMDEV_DEPS_DIR}/imgui")
if(NOT EXISTS "${QMDEV_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui source not found in ${QMDEV_IMGUI_DIR}; run scripts/setup")
endif()

add_library(qm_imgui STATIC
  ${QMDEV_IMGUI_DIR}/imgui.cpp
  ${QMDEV_IMGUI_DIR}/imgui_draw.cpp
  ${QMDEV_IMGUI_DIR}/imgui_tables.cpp
  ${QMDEV_IMGUI_DIR}/imgui_widgets.cpp
  ${QMDEV_IMGUI_DIR}/imgui_demo.cpp
  ${CMAKE_SOURCE_DIR}/platform/imgui/current_context.cpp
  ${CMAKE_SOURCE_DIR}/platform/imgui/font_builder.cpp
  ${CMAKE_SOURCE_DIR}/platform/imgui/glyph_rendering.cpp
  ${CMAKE_SOURCE_DIR}/platform/imgui/item_hooks.cpp
)
target_include_directories(qm_imgui SYSTEM PUBLIC ${QMDEV_IMGUI_DIR} ${QMDEV_IMGUI_DIR}/backends)
target_include_directories(qm_imgui PUBLIC ${CMAKE_SOURCE_DIR}/platform/imgui)
target_compile_definitions(qm_imgui PUBLIC IMGUI_USER_CONFIG="qm_imconfig.h")
target_link_libraries(qm_imgui PRIVATE Threads::Threads)
# Third-party code: keep our warning flags for our own sources only.
set_source_files_properties(
  ${QMDEV_IMGUI_DIR}/imgui.cpp ${QMDEV_IMGUI_DIR}/imgui_draw.cpp
  ${QMDEV_IMGUI_DIR}/imgui_tables.cpp ${QMDEV_IMGUI_DIR}/imgui_widgets.cpp
  ${QMDEV_IMGUI_DIR}/imgui_demo.cpp
  PROPERTIES COMPILE_OPTIONS "-w")

if(WIN32)
  # The Win32 + Direct3D 11 back ends, used only by the win32 window implementation.
  add_library(qm_imgui_backends STATIC
    ${QMDEV_IMGUI_DIR}/backends/imgui_impl_win32.cpp
    ${QMDEV_IMGUI_DIR}/backends/imgui_impl_dx11.cpp
  )
  target_link_libraries(qm_imgui_backends PUBLIC qm_imgui d3d11 dxgi d3dcompiler dwmapi gdi32 imm32)
  set_target_properties(qm_imgui_backends PROPERTIES COMPILE_OPTIONS "-w")
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
find_package(OpenGL REQUIRED)

# The SDL2 + OpenGL3 back ends, used only by the sdl window implementation.
add_library(qm_imgui_backends STATIC
  ${QMDEV_IMGUI_DIR}/backends/imgui_impl_sdl.cpp
  ${QMDEV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
)
target_link_libraries(qm_imgui_backends PUBLIC qm_imgui PkgConfig::SDL2 OpenGL::GL ${CMAKE_DL_LIBS})
# The 1.86 GL loader fills its 54 function pointers through a union member declared [53]
# (memory-safe, but the bounds sanitizer stops every window test on it).
set_target_properties(qm_imgui_backends PROPERTIES COMPILE_OPTIONS "-w;-fno-sanitize=bounds")
