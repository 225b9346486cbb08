# libQMDevGui is assembled from static component libraries, one per folder, linked whole so
# that self-registering app definitions survive. Tests link the same components directly.
define_property(GLOBAL PROPERTY QMDEV_GUI_COMPONENTS
  BRIEF_DOCS "static libraries that make up libQMDevGui"
  FULL_DOCS "static libraries that make up libQMDevGui")

function(qmdev_gui_component target)
  set_property(GLOBAL APPEND PROPERTY QMDEV_GUI_COMPONENTS ${target})
endfunction()

# Links the component libraries whole into `target` (a shared library or a test program).
function(qmdev_link_whole target)
  foreach(lib IN LISTS ARGN)
    # Whole archives go in as link options (ahead of the libraries), the target itself as a
    # plain link for its usage requirements: components that also reach the target through
    # each other's links then add nothing twice.
    target_link_libraries(${target} PRIVATE ${lib})
    target_link_options(${target} PRIVATE "LINKER:--whole-archive,$<TARGET_FILE:${lib}>,--no-whole-archive")
  endforeach()
endfunction()

# Links everything libQMDevGui holds into `target`, and the libraries it needs, so a test or a
# benchmark runs the same code as the shared library.
function(qmdev_link_gui_contents target)
  get_property(components GLOBAL PROPERTY QMDEV_GUI_COMPONENTS)
  qmdev_link_whole(${target} qm_gui_exports ${components})
  foreach(dep QMDevGuiSrc QMDevBase Framelog)
    if(TARGET ${dep})
      target_link_libraries(${target} PRIVATE ${dep})
    endif()
  endforeach()
endfunction()

function(qmdev_define_gui_library)
  if(NOT TARGET qm_gui_exports)
    return()
  endif()
  add_library(QMDevGui SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  qmdev_link_gui_contents(QMDevGui)
  target_link_options(QMDevGui PRIVATE -Wl,--no-undefined -Wl,--no-as-needed)
  # Its users see the thirteen exports' header.
  target_include_directories(QMDevGui INTERFACE ${CMAKE_SOURCE_DIR}/gui_host/include)
  target_link_libraries(QMDevGui INTERFACE qm_export)
endfunction()
