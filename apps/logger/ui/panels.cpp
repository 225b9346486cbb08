// The CAN, LIN and GPS panel frames and the navigation helper they share.
#include "panels.h"

#include <imgui.h>

#include "qm_gui/text.h"

namespace qm_gui_logger_detail {

const std::string& selected_key(const std::vector<nav_item>& items, int selected) {
    static const std::string none;
    if (selected < 0 || selected >= static_cast<int>(items.size())) return none;
    return items[static_cast<size_t>(selected)].key;
}

ui_can_config::ui_can_config(std::shared_ptr<qmdev_api> session, qm_gui_language language)
    : api(std::move(session)),
      // The label keeps the language the panel was built in; the node title follows the UI.
      nav{{"config", qm_gui_tr(qm_gui_txt::config, language)}} {}

void ui_can_config::draw(qm_gui_language language) {
    option_nav(nav, nav_selected, qm_gui_tr(qm_gui_txt::options, language));
    ImGui::SameLine();
    if (selected_key(nav, nav_selected) == "config") draw_config_view();
}

ui_lin_config::ui_lin_config(std::shared_ptr<qmdev_api> session)
    : api(std::move(session)), nav{{"config", "Config"}} {}

void ui_lin_config::draw() {
    option_nav(nav, nav_selected, "Options");
    ImGui::SameLine();
    if (selected_key(nav, nav_selected) == "config") draw_config_view();
}

ui_gps_trace::ui_gps_trace(std::shared_ptr<qmdev_api> session)
    : api(std::move(session)), nav{{"trace", "Trace"}} {}

void ui_gps_trace::draw(qm_gui_language language) {
    const bool open = api && api->opened && api->handle != 0;
    if (!open) {
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::start_device_first, language));
        ImGui::BeginDisabled();
    }
    if (ImGui::BeginChild("GPS", ImVec2(0, 0), false)) {
        option_nav(nav, nav_selected, "Options");
        ImGui::SameLine();
        if (selected_key(nav, nav_selected) == "trace") draw_trace_view();
    }
    ImGui::EndChild();
    if (!open) ImGui::EndDisabled();
}

}  // namespace qm_gui_logger_detail
