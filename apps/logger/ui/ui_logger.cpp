// Session link of the Logger panel: the device callbacks, their registration and the panel's
// frame around the settings and file pages.
#include "ui_logger.h"

#include <imgui.h>

#include <cstring>

#include "qmdev_base.h"
#include "logger_module.h"
#include "qm_gui/text.h"

namespace qm_logger {

namespace {

ui_logger* self_of(void* ctx) { return static_cast<ui_logger*>(ctx); }

qm_gui_language language_of(const logger_session* api) {
    return logger_language(api ? api->module : nullptr);
}

}  // namespace

ui_logger::ui_logger(std::shared_ptr<logger_session> session)
    : api(std::move(session)),
      nav{{"config", "Config"}, {"files", "Export"}} {}

ui_logger::~ui_logger() {
    // The library must stop calling into this object before any of it goes away.
    stop_device_link();
}

bool ui_logger::session_open() const {
    return api && api->opened && api->handle != 0;
}

void ui_logger::attach_device_link() {
    if (!session_open()) return;
    const uint64_t h = api->handle;
    qmdev_api_logger_v1_cmd_reg_event(h, this, &ui_logger::on_logger_event);
    qmdev_api_can_frame_reg_event(h, this, &ui_logger::on_can_event);
    qmdev_api_lin_register_event(h, this, &ui_logger::on_lin_event);
    if (!gps_callback_registered) {
        gps_callback_registered = qmdev_api_reg_qmmsg_fdid_hw_receive_callback(
                                      h, this, gps_qmmsg_id, &ui_logger::on_qmmsg_event) == 0;
    }
    qmdev_api_eth_register_frame_event(h, this, &ui_logger::on_eth_event);
    qmdev_api_dev_config_cmd_reg_event(h, this, &ui_logger::on_config_command_cb);
    qmdev_api_dev_config_data_reg_event(h, this, &ui_logger::on_config_data_cb);
    request_disk_info();
}

void ui_logger::stop_device_link() {
    stop_config_transfer();
    if (api && api->handle != 0) {
        const uint64_t h = api->handle;
        qmdev_api_logger_v1_cmd_unreg_event(h, this, &ui_logger::on_logger_event);
        qmdev_api_can_frame_unreg_event(h, this, &ui_logger::on_can_event);
        qmdev_api_lin_unregister_event(h, this, &ui_logger::on_lin_event);
        if (gps_callback_registered) {
            qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(h, this, gps_qmmsg_id,
                                                           &ui_logger::on_qmmsg_event);
        }
        qmdev_api_eth_unregister_frame_event(h, this, &ui_logger::on_eth_event);
        qmdev_api_dev_config_cmd_unreg_event(h, this, &ui_logger::on_config_command_cb);
        qmdev_api_dev_config_data_unreg_event(h, this, &ui_logger::on_config_data_cb);
    }
    if (api) {
        std::lock_guard<std::mutex> lk(api->gps_lock);
        api->gps_latest = gps_record{};
        api->gps_valid = false;
        api->gps_paused = false;
    }
    gps_callback_registered = false;
    stop_export_request();
    worker.link_closed();
    reset_logger_state();
    reset_config_transfer();
}

int ui_logger::on_logger_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                               const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->on_logger_response(data, length);
    return 0;
}

int ui_logger::on_can_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                            const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->push_export_frame(frame_can, length, data);
    return 0;
}

int ui_logger::on_lin_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                            const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->push_export_frame(frame_lin, length, data);
    return 0;
}

int ui_logger::on_qmmsg_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                              const void* data) {
    if (!ctx || !data) return 0;
    if (id != gps_qmmsg_id || length != gps_qmmsg_length) return 0;
    gps_record record;
    std::memcpy(&record, data, sizeof record);
    self_of(ctx)->on_gps_record(record);
    return 0;
}

void ui_logger::on_gps_record(const gps_record& record) {
    if (api) {
        const bool exporting = export_busy();
        std::lock_guard<std::mutex> lk(api->gps_lock);
        if (exporting) {
            api->gps_paused = true;
        } else {
            api->gps_latest = record;
            api->gps_valid = true;
            api->gps_paused = false;
        }
    }
    push_export_frame(frame_gps, sizeof record, &record);
}

int ui_logger::on_eth_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t,
                            const void* data) {
    if (!ctx || !data) return 0;
    eth_frame_event ev;
    std::memcpy(&ev, data, sizeof ev);
    // Built on the heap: a 1.6 KB record per frame is too much for some library threads.
    auto record = std::make_unique<eth_frame_record>();
    build_eth_frame_record(ev, record.get());
    self_of(ctx)->push_export_frame(frame_eth, sizeof(eth_frame_record), record.get());
    return 0;
}

int ui_logger::on_config_command_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                                    const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->on_config_command_event(data, length);
    return 0;
}

int ui_logger::on_config_data_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                                 const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->on_config_block_event(data, length);
    return 0;
}

void ui_logger::draw_panel() {
    const qm_gui_language lang = language_of(api.get());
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

    option_nav(nav, nav_selected, "Options");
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
