#pragma once
/* The exported interface of libQMDevGui: thirteen C functions addressing the one host. Every
   function returns a status (0 done, -1 index out of range, -2 no module produced, -3 the GUI
   ended before it was ready); out-pointers may be null. */

#include "qm_export.h"

#if defined(QMDEV_GUI_BUILDING_LIBRARY)
#define QMDEV_GUI_API QM_EXPORT
#else
#define QMDEV_GUI_API QM_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

QMDEV_GUI_API int qmdev_gui_set_init_info(int argc, char** argv, void* instance);
QMDEV_GUI_API int qmdev_gui_register_client(void* key, int* existed, int* count);
QMDEV_GUI_API int qmdev_gui_unregister_client(void* key, int* existed, int* count);
QMDEV_GUI_API int qmdev_gui_app_run(const char* name, void* user_data);
QMDEV_GUI_API int qmdev_gui_app_run_cnt(void);
QMDEV_GUI_API int qmdev_gui_app_define_cnt(void);
QMDEV_GUI_API int qmdev_gui_app_define_name(int index, const char** name);
QMDEV_GUI_API int qmdev_gui_apps_stop(void);
QMDEV_GUI_API int qmdev_gui_request_terminate(void);
QMDEV_GUI_API int qmdev_gui_terminate(void);
QMDEV_GUI_API int qmdev_gui_is_closed(int* closed);
QMDEV_GUI_API int qmdev_gui_manually_link_corvane(const void* table_a, const void* table_b,
                                                  const void* reserved, const void* table_c);
QMDEV_GUI_API int qmdev_gui_manually_init(void);

#ifdef __cplusplus
}
#endif
