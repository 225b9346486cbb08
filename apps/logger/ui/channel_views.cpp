// The CAN and LIN configuration views and the GPS trace view inside their panels.
#include "panels.h"

namespace qm_gui_logger_detail {

void ui_can_config::draw_config_view() {}
void ui_lin_config::draw_config_view() {}
void ui_gps_trace::draw_trace_view() {}

}  // namespace qm_gui_logger_detail
