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
    target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    # Components also reach the target through each other's usage requirements: whole wins.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()

function(qmdev_define_gui_library)
  get_property(components GLOBAL PROPERTY QMDEV_GUI_COMPONENTS)
  if(NOT TARGET qm_gui_exports)
    return()
  endif()
  add_library(QMDevGui SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  qmdev_link_whole(QMDevGui qm_gui_exports ${components})
  foreach(dep QMDevGuiSrc QMDevBase Framelog)
    if(TARGET ${dep})
      target_link_libraries(QMDevGui PRIVATE ${dep})
    endif()
  endforeach()
  target_link_options(QMDevGui PRIVATE -Wl,--no-undefined -Wl,--no-as-needed)
endfunction()
