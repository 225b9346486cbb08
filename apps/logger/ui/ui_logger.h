#pragma once
// The Logger panel controller: the shared logger link (session callbacks, command protocol,
// file list, export queue and worker) with the panel's own sections, the settings page, the
// file page and the configuration transfer. Each section lives in its own source file; this
// header is where they meet.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logger_link.h"
#include "qm_gui/text.h"
#include "workbench_widgets.h"

namespace qm_logger {

class ui_logger : public logger_link {
public:
    explicit ui_logger(std::shared_ptr<logger_session> api);
    ~ui_logger() override;

    std::vector<nav_item> nav;  // "config" -> "Config", "files" -> "Export"
    int nav_selected = 0;

    message_popup message;     // the panel's modal message ("Cue")
    progress_window progress;  // export and configuration-transfer progress

    // The Logger panel: progress and message, runtime-status poll, "Start Device First"
    // while closed, navigation and the selected page.
    void draw_panel();
    // Work that the panel's services carry on frame by frame: an export, a file request or
    // delete, a configuration transfer, a progress window, an export end not yet shown.
    bool work_pending();

    // What the link shows through the panel (ui_logger.cpp).
    qm_gui_language language() const override;
    void notify(const std::string& text) override;
    void export_started(const std::vector<logger_export_job_t>& jobs) override;
    void export_progress_changed(float fraction) override;
    void export_ended() override;
    void disk_info_changed_locked() override;
    void link_stopping() override;
    void link_reset() override;
    void link_changed() override;

    // ---- Settings page (ui_logger_settings.cpp) ---------------------------------------
    // GUI thread, except where marked (L) for logger_lock.
    uint32_t wakeup_delay_ms = 0;  // 0 = not sent
    bool gps_record_enable = false;
    int gps_rate_index = 0;           // 0 "1 Hz", 1 "2 Hz"
    bool edit_enabled = false;        // written under logger_lock, read there by answers
    ::disk_info edit_disk{};          // (L) the editable partition layout
    uint64_t edit_base_revision = 0;  // (L) disk_info_revision when edit_disk was taken
    uint32_t partition_count = 1;
    int settings_expand_request = 0;  // 1 expand all, -1 collapse all, for one frame
    uint32_t draft_field = 0;         // ImGui ID of the partition field being typed in
    uint64_t draft_value = 0;         // its number so far

    void draw_settings_page();
    void draw_config_transmit_section();
    void draw_rtc_section();
    void draw_storage_section();
    void draw_storage_buttons(qm_gui_language lang, const ::disk_info& device, bool valid);
    void draw_layout_edit_buttons(qm_gui_language lang, ::disk_info& e);
    void draw_partition_count_row(qm_gui_language lang, const ::disk_info& device, ::disk_info& e);
    // The layout shown: the edit copy in edit mode, else the device's.
    void draw_partition_table(qm_gui_language lang, ::disk_info& shown);
    void draw_partition_entry(qm_gui_language lang, ::disk_info& shown, int i);
    // Enters or leaves edit mode (entering copies the device layout and clamps its count).
    void set_edit_enabled(bool on);
    // Sends the edit layout with command 1 unless the device layout changed meanwhile.
    bool apply_disk_layout();
    // A partition table number field: true with the number once it is left or confirmed,
    // so that the rules judge the whole entry, never a part of it.
    bool partition_number_field(const char* id, uint64_t shown, uint64_t* entered);

    // ---- File page (ui_logger_file_page.cpp) ------------------------------------------
    void draw_file_page();
    // The control block's rows; `busy` while a file request or a delete is pending.
    void draw_partition_row(qm_gui_language lang, bool busy, std::vector<file_entry>& rows);
    void draw_delete_row(qm_gui_language lang, bool busy);
    void draw_record_row(qm_gui_language lang, bool busy);
    void draw_export_row(qm_gui_language lang, bool busy);
    bool file_request_busy();
    // Switches to partition `index`, dropping the old partition's list and file request.
    void select_partition(int index);
    // Lowers delete_count to the selected partition's file count (at most 255).
    void clamp_delete_count();
    void draw_status_line();
    std::string status_line_text();
    int usable_partition_count();  // at least 1
    uint16_t selected_partition_file_count();

    // ---- Configuration transfer (ui_logger_transfer.cpp) ------------------------------
    // Fields marked (C) are under config_lock.
    std::mutex config_lock;
    int config_mode = 0;                                    // (C) 0 idle, 1 upload, 2 download
    uint64_t config_expected = 0;                           // (C) blocks expected, or blocks to write
    uint64_t config_count = 0;                              // (C) blocks received or written so far
    bool config_done = false;                               // (C) the current phase has ended
    bool config_failed = false;                             // (C)
    bool config_verifying = false;                          // (C) download written, reading back
    std::array<uint8_t, 16> expected_gps{};                 // (C) GPS payload that was downloaded
    std::vector<std::array<uint8_t, 16>> expected_filters;  // (C) filter blocks downloaded
    uint64_t config_started = 0;                            // (C) steady ns of the start; 0 when idle
    std::vector<dev_config_block> received_blocks;          // (C)
    std::thread config_thread;
    std::atomic<bool> config_stop{false};

    // Device-configuration command (0 clear, 1 begin download, 2 send back); shows the
    // failure and returns false without a session or when the library refuses it.
    bool send_config_command(uint8_t code, uint16_t block_count = 0);
    void start_config_upload();
    void start_config_download();
    bool config_busy();
    // The download worker's body (its own thread).
    void config_download_worker(std::vector<dev_config_block> blocks);

    // Device-configuration command reply and data block (library threads).
    void on_config_command_event(const void* data, size_t length) override;
    void on_config_block_event(const void* data, size_t length) override;
    void config_transfer_service();
    // Tells the download worker to stop and joins it.
    void stop_config_transfer();
    // Clears every transfer field under config_lock.
    void reset_config_transfer();
};

}  // namespace qm_logger
