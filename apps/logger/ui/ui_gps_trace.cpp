// The GPS panel and its view of the latest live GPS record.
#include <imgui.h>

#include <mutex>

#include "channel_panels.h"
#include "panels.h"
#include "qm_gui/text_logger.h"

namespace qm_logger {

// Shows the latest GPS record of the shared session as a table of labels and values. On every
// frame draw() greys the page while the device is closed, draws the navigation list and passes the
// "trace" entry on to draw_trace(). That method copies the record and its two flags under
// gps_lock, then formats the copy with the lock released.
ui_gps_trace::ui_gps_trace(std::shared_ptr<logger_session> session)
    : api(std::move(session)), nav{{"trace", &qm_gui_txt::trace}} {}

void ui_gps_trace::draw(qm_gui_language language) {
    // Kept in a local so that the BeginDisabled() below and the EndDisabled() at the end act on
    // the same answer; they must pair up within a frame.
    const bool open = api && api->opened && api->handle != 0;
    if (!open) {
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::start_device_first, language));
        ImGui::BeginDisabled();
    }
    if (ImGui::BeginChild("GPS", ImVec2(0, 0), false)) {
        option_nav(nav, nav_selected, language);
        ImGui::SameLine();
        if (selected_key(nav, nav_selected) == "trace") draw_trace(language);
    }
    // ImGui wants EndChild() whatever BeginChild() returned, so it stands outside the if.
    ImGui::EndChild();
    if (!open) ImGui::EndDisabled();
}

void ui_gps_trace::draw_trace(qm_gui_language lang) {
    if (ImGui::BeginChild("GPS Trace##LoggerGPSTrace", ImVec2(0, 0), true)) {
        gps_record g{};
        bool valid = false;
        bool paused = false;
        // Without a session both flags stay false, and the panel reports that no data was
        // received.
        if (api) {
            // Copy once, format outside the lock: the device thread writes under it.
            std::lock_guard<std::mutex> lock(api->gps_lock);
            g = api->gps_latest;
            valid = api->gps_valid;
            paused = api->gps_paused;
        }
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::gps_latest_frame, lang));
        // Paused is tested first, so a valid record is hidden as well while the pause lasts.
        if (paused) {
            ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::gps_paused_during_export, lang));
        } else if (!valid) {
            ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::no_gps_data_received, lang));
        } else {
            ImGui::TextUnformatted(gps_fix_text(g, lang).c_str());
            constexpr ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;
            if (ImGui::BeginTable("LoggerGpsTraceTable", 2, flags)) {
                ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::parameter, lang));
                ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::value, lang));
                ImGui::TableHeadersRow();
                for (const auto& [label, value] : gps_trace_rows(g, lang)) {
                    ImGui::TableNextRow();
                    ImGui::TableSetColumnIndex(0);
                    ImGui::TextUnformatted(label.c_str());
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextUnformatted(value.c_str());
                }
                // Unlike EndChild(), EndTable() may be called only when BeginTable() returned
                // true.
                ImGui::EndTable();
            }
        }
    }
    ImGui::EndChild();
}

}  // namespace qm_logger
