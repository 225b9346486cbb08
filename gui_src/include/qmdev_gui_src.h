/* libQMDevGuiSrc: the fonts of the user interface, embedded in read-only data.
 *
 * Each getter returns the address of a complete OpenType font (CFF outlines) and, when `size`
 * is not null, stores its length in bytes through it. The bytes live as long as the library is
 * loaded and must not be modified. The getters keep no state and may be called from any
 * thread. */
#ifndef QMDEV_GUI_SRC_H
#define QMDEV_GUI_SRC_H

#include <stdint.h>

#include "qm_export.h"

#if defined(QMDEV_GUI_SRC_BUILDING_LIBRARY)
#define QMDEV_GUI_SRC_API QM_EXPORT
#else
#define QMDEV_GUI_SRC_API QM_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Text faces, one per CJK script; the Japanese face also serves the Latin and Cyrillic
 * languages. */
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_cn_font(int32_t* size);
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_tw_font(int32_t* size);
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_jp_font(int32_t* size);
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_kr_font(int32_t* size);

/* Icon faces (Private Use Area). */
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_fa_brands_400(int32_t* size);
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_fa_regular_400(int32_t* size);
QMDEV_GUI_SRC_API const unsigned char* qmdev_gui_src_get_fa_solid_900(int32_t* size);

#ifdef __cplusplus
}
#endif

#endif
