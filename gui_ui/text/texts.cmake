# Inputs of the text generator, shared by the translation table, the glyph range tables and
# the font subsets. Each app keeps its words in <app>/data/<name>.json, with the entry-name
# header qm_gui/text_<name>.h in <app>/include beside it. The generator reads the files in the
# order of this list, which fixes the positions of the entries in the generated tables.
set(QMDEV_TEXT_DATA_FILES
  apps/logger/ui/data/logger.json
  apps/demo/data/demo.json
)
set(QMDEV_SYSTEM_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python with Debian's python3-fonttools")
set(QMDEV_TEXT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QMDEV_TEXT_GENERATOR ${QMDEV_TEXT_DIR}/tools/gen_texts.py)
set(QMDEV_TEXT_GLYPHS ${QMDEV_TEXT_DIR}/glyphs.json)
set(QMDEV_TEXT_DATA)
set(QMDEV_TEXT_ARGS --glyphs ${QMDEV_TEXT_GLYPHS})
set(QMDEV_TEXT_HEADERS)
set(QMDEV_TEXT_INCLUDE_DIRS)
foreach(rel IN LISTS QMDEV_TEXT_DATA_FILES)
  set(f ${CMAKE_SOURCE_DIR}/${rel})
  list(APPEND QMDEV_TEXT_DATA ${f})
  list(APPEND QMDEV_TEXT_ARGS --data ${f})
  get_filename_component(stem ${f} NAME_WE)
  get_filename_component(data_dir ${f} DIRECTORY)
  get_filename_component(app_dir ${data_dir} DIRECTORY)
  list(APPEND QMDEV_TEXT_INCLUDE_DIRS ${app_dir}/include)
  list(APPEND QMDEV_TEXT_HEADERS ${app_dir}/include/qm_gui/text_${stem}.h)
endforeach()
set(QMDEV_TEXT_INPUTS ${QMDEV_TEXT_GENERATOR} ${QMDEV_TEXT_GLYPHS} ${QMDEV_TEXT_DATA})
