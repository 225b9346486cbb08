// Configuration transfer between the workbench and the logger's stored configuration.
#include <imgui.h>

#include "ui_logger.h"

namespace qm_gui_logger_detail {

void ui_logger::on_config_command_event(const void* data, size_t length) {
    if (!data || length < sizeof(dev_config_reply)) return;
    std::lock_guard<std::mutex> lk(config_lock);
    if (config_mode == 0) return;  // no transfer waits for a reply
}

void ui_logger::on_config_block_event(const void* data, size_t length) {
    if (!data || length < sizeof(dev_config_block)) return;
    std::lock_guard<std::mutex> lk(config_lock);
    if (config_mode == 0) return;  // no transfer waits for blocks
}

void ui_logger::config_transfer_service() {}

void ui_logger::stop_config_transfer() {
    if (config_thread.joinable()) {
        config_stop = true;
        config_thread.join();
    }
    config_stop = false;
}

void ui_logger::reset_config_transfer() {
    std::lock_guard<std::mutex> lk(config_lock);
    config_mode = 0;
}

}  // namespace qm_gui_logger_detail
