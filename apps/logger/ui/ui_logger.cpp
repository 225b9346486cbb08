// The Logger panel: its frame around the settings and file pages, and what the shared logger
// link shows through it (the message popup, the export progress window).
#include "ui_logger.h"

#include <imgui.h>

#include "gui_host/host.h"
#include "logger_module.h"
#include "qm_gui/text.h"
#include "qm_gui/text_logger.h"

namespace qm_logger {

ui_logger::ui_logger(std::shared_ptr<logger_session> session)
    : logger_link(std::move(session)),
      nav{{"config", &qm_gui_txt::config}, {"files", &qm_gui_txt::export_}} {}

ui_logger::~ui_logger() {
    // The transfer thread goes with the callbacks, while this object is still whole.
    stop_device_link();
}

qm_gui_language ui_logger::language() const { return logger_language(api ? api->module : nullptr); }

void ui_logger::notify(const std::string& text) { message.show(text); }

void ui_logger::export_started(const std::vector<logger_export_job_t>&) {
    progress.text = qm_gui_tr(qm_gui_txt::exporting_file, language());
    progress.fraction = 0.0f;
    progress.open = true;
    progress.centre_request = true;
}

void ui_logger::export_progress_changed(float fraction) { progress.fraction = fraction; }

void ui_logger::export_ended() {
    progress.open = false;
    progress.centre_request = true;
}

void ui_logger::disk_info_changed_locked() {
    if (!edit_enabled) {  // the settings page's edit copy follows the device
        edit_disk = disk_info;
        edit_base_revision = disk_info_revision;
    }
}

void ui_logger::link_stopping() { stop_config_transfer(); }

void ui_logger::link_reset() { reset_config_transfer(); }

void ui_logger::link_changed() { gui_host_request_frame(); }

bool ui_logger::work_pending() {
    if (worker.busy_or_open() || progress.open || config_busy()) return true;
    // An export that ended after this frame's service looked still has its message to show.
    if (worker.status().change_count != last_export_change) return true;
    std::lock_guard<std::mutex> lk(logger_lock);
    return file_request_kind != 0 || delete_pending || delete_result != 0 || file_request_result != 0;
}

void ui_logger::draw_panel() {
    const qm_gui_language lang = language();
    progress.draw(qm_gui_tr(qm_gui_txt::progress, lang), qm_gui_tr(qm_gui_txt::close, lang));
    message.draw(qm_gui_tr(qm_gui_txt::cue, lang), qm_gui_tr(qm_gui_txt::close, lang));

    const bool open = session_open();
    if (open) {
        poll_runtime_status();
    } else {
        {
            std::lock_guard<std::mutex> lk(logger_lock);
            refresh_after_disk_info = false;
            runtime_status_valid = false;
        }
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::start_device_first, lang));
        ImGui::BeginDisabled();
    }

    option_nav(nav, nav_selected, lang);
    ImGui::SameLine();
    if (nav_selected >= 0 && nav_selected < static_cast<int>(nav.size())) {
        const std::string& key = nav[static_cast<size_t>(nav_selected)].key;
        if (key == "config") {
            draw_settings_page();
        } else if (key == "files") {
            draw_file_page();
        }
    }

    if (!open) ImGui::EndDisabled();
}

}  // namespace qm_logger
