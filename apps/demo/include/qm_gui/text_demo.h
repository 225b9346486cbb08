// Entry names, written by gui_ui/text/tools/gen_texts.py --update-headers from
// the app's data/ folder; the build refuses a copy that no longer matches the data.

#pragma once

#include "qm_gui/text.h"

extern const qm_gui_text qm_gui_text_demo_app_title;
extern const qm_gui_text qm_gui_text_gallery_app_title;
extern const qm_gui_text qm_gui_text_demo_monitoring;
