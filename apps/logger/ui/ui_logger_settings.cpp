// Settings page of the Logger panel.
#include "ui_logger.h"

namespace qm_gui_logger_detail {

void ui_logger::draw_settings_page() {}

}  // namespace qm_gui_logger_detail
