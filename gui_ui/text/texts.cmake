# Inputs of the text generator, shared by the translation table, the glyph range tables and
# the font subsets. Every JSON file in data/ is a set of entries; each gives a header
# qm_gui/text_<name>.h.
set(QMDEV_SYSTEM_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python with Debian's python3-fonttools")
set(QMDEV_TEXT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QMDEV_TEXT_GENERATOR ${QMDEV_TEXT_DIR}/tools/gen_texts.py)
set(QMDEV_TEXT_GLYPHS ${QMDEV_TEXT_DIR}/glyphs.json)
file(GLOB QMDEV_TEXT_DATA CONFIGURE_DEPENDS ${QMDEV_TEXT_DIR}/data/*.json)
list(SORT QMDEV_TEXT_DATA)
set(QMDEV_TEXT_ARGS --glyphs ${QMDEV_TEXT_GLYPHS})
set(QMDEV_TEXT_HEADERS)
foreach(f IN LISTS QMDEV_TEXT_DATA)
  list(APPEND QMDEV_TEXT_ARGS --data ${f})
  get_filename_component(stem ${f} NAME_WE)
  list(APPEND QMDEV_TEXT_HEADER_NAMES qm_gui/text_${stem}.h)
endforeach()
set(QMDEV_TEXT_INPUTS ${QMDEV_TEXT_GENERATOR} ${QMDEV_TEXT_GLYPHS} ${QMDEV_TEXT_DATA})
