/*
 * Exposes the embedded fonts through C getters generated by two macros, one declaring a font's
 * symbols and one defining its getter. A getter only hands out an address and a length, so nothing
 * is copied or allocated.
 */
#include "qmdev_gui_src.h"

// Bytes and lengths placed by fonts.S.
#define QMDEV_FONT(name)                               \
    extern "C" const unsigned char qmdev_src_##name[]; \
    extern "C" const int32_t qmdev_src_##name##_size;

// The arrays are declared without a bound, so sizeof cannot give their length and each needs its
// own size symbol.
QMDEV_FONT(cn)
QMDEV_FONT(tw)
QMDEV_FONT(jp)
QMDEV_FONT(kr)
QMDEV_FONT(fa_brands)
QMDEV_FONT(fa_regular)
QMDEV_FONT(fa_solid)

#define QMDEV_GETTER(fn, name)                                \
    const unsigned char* fn(int32_t* size) {                  \
        if (size != nullptr) *size = qmdev_src_##name##_size; \
        return qmdev_src_##name;                              \
    }

extern "C" {
QMDEV_GETTER(qmdev_gui_src_get_cn_font, cn)
QMDEV_GETTER(qmdev_gui_src_get_tw_font, tw)
QMDEV_GETTER(qmdev_gui_src_get_jp_font, jp)
QMDEV_GETTER(qmdev_gui_src_get_kr_font, kr)
QMDEV_GETTER(qmdev_gui_src_get_fa_brands_400, fa_brands)
QMDEV_GETTER(qmdev_gui_src_get_fa_regular_400, fa_regular)
QMDEV_GETTER(qmdev_gui_src_get_fa_solid_900, fa_solid)
}
