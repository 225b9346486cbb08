#pragma once
// The Logger panel controller. One object with several sections: the session link (device
// callbacks), the command protocol, the file list and export queue, the export worker, the
// settings page, the file page and the configuration transfer. Each section lives in its own
// source file; this header is where they meet.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/logger_session.h"
#include "export/export_worker.h"
#include "logger_clock.h"
#include "logger_protocol.h"
#include "qm_gui/text.h"
#include "workbench_widgets.h"

namespace qm_logger {

// End message of an export run: the outcome's display form, then on a line of its own the
// label `where` and the path (the export folder, or the file a stop left partial).
std::string export_end_message(const qm_gui_text& outcome, const qm_gui_text& where,
                               const std::wstring& path, qm_gui_language lang);

class ui_logger {
public:
    explicit ui_logger(std::shared_ptr<logger_session> api);
    ~ui_logger();
    ui_logger(const ui_logger&) = delete;
    ui_logger& operator=(const ui_logger&) = delete;

    // ---- Session link (ui_logger.cpp) -------------------------------------------------
    std::shared_ptr<logger_session> api;  // first member: the shared session
    bool gps_callback_registered = false;

    std::vector<nav_item> nav;       // "config" -> "Config", "files" -> "Export"
    int nav_selected = 0;

    message_popup message;           // the panel's modal message ("Cue")
    progress_window progress;        // export and configuration-transfer progress

    // Registers the seven device callbacks (context = this) on an open session, then asks
    // for the disk information. Does nothing without an open session.
    void attach_device_link();
    // Stops the transfer thread, removes the registrations, then resets what they write.
    void stop_device_link();

    // True while an open session with a handle exists.
    bool session_open() const;

    // The Logger panel: progress and message, runtime-status poll, "Start Device First"
    // while closed, navigation and the selected page.
    void draw_panel();

    // Device callbacks. Each gets this object as its context and returns 0; a null context
    // or data pointer is ignored. They run on the device library's threads.
    static int on_logger_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                               const void* data);
    static int on_can_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_lin_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_qmmsg_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                              const void* data);
    static int on_eth_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_config_command_cb(uint64_t, void* ctx, uint32_t, uint16_t id,
                                    uint16_t length, const void* data);
    static int on_config_data_cb(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                                 const void* data);

    // The GPS route: copies a 40-byte record into the session unless an export runs (then
    // only the pause flag is set), and hands it to the export worker.
    void on_gps_record(const gps_record& record);

    std::chrono::steady_clock::time_point last_status_poll{};
    bool status_polled = false;

    // ---- Command protocol (ui_logger_commands.cpp) ------------------------------------
    // Guards the protocol, file-list and file-request state below.
    std::mutex logger_lock;
    bool runtime_status_valid = false;      // under logger_lock
    bool refresh_after_disk_info = false;   // under logger_lock: a search waits for disk info
    ::disk_info disk_info{};                // under logger_lock: last disk information
    bool disk_info_valid = false;           // under logger_lock
    uint64_t disk_info_revision = 0;        // under logger_lock: advanced per accepted answer
    ::runtime_status runtime_status{};      // under logger_lock
    uint64_t device_clock = 0;              // under logger_lock: payload of the clock answer

    // Every time-out of the panel reads this clock; tests replace it before any export.
    steady_clock_fn clock;
    steady_time now() const { return steady_now(clock); }

    // Answer of the logger command event (library thread); `length` bytes at `data`.
    void on_logger_response(const void* data, size_t length);
    // False (and logged) when `valid` is 0 or no session is open.
    bool send_logger_command(const logger_v1_request_packet& request);
    bool request_disk_info();
    bool request_runtime_status();
    void request_device_clock();
    void set_device_clock();
    void file_request_service();
    // The Logger panel's poll: runtime status at most once a second, none while exporting.
    void poll_runtime_status();
    int device_activity();
    // Shows a translation entry in the panel's popup, in the module's language.
    void show_message(const qm_gui_text& text);
    qm_gui_language language() const;

    // ---- File list and export queue (ui_logger_files.cpp) -----------------------------
    // Fields marked (L) are under logger_lock.
    std::vector<file_entry> file_list;      // (L) the list the file page shows
    uint64_t file_list_generation = 0;      // (L) advanced whenever file_list is replaced
    int file_request_kind = 0;              // (L) 0 none, 1 search, 2 verify
    std::vector<file_info> received_files;  // (L) answers of the active file request
    uint64_t expected_file_count = 0;       // (L)
    int file_request_result = 0;            // (L) 0 pending, 1 done, 2 failed
    bool delete_pending = false;            // (L)
    int delete_result = 0;                  // (L) 0 none, 1 succeeded, 2 failed
    steady_time request_started{};          // start of the current search or delete
    int request_partition_index = 0;        // (L) partition_index when the request began
    int request_disk_index = 0;             // (L) disk_index when the request began
    int disk_index = 0;
    int partition_index = 0;
    int export_format = 0;                  // 0 BLF, 1 ASC
    int delete_mode = 1;                    // 1 head, 2 tail, 3 all
    uint8_t delete_count = 0;
    std::wstring export_dir;                // set once by ensure_export_dir
    uint64_t last_export_change = 0;
    std::atomic<float> export_progress{0.0f};

    void begin_file_request(int kind);      // 0 search, 1 verify
    void request_file_info();
    void finish_file_request(bool success);
    uint16_t current_file_count();
    void delete_files();
    void request_record(bool start);
    void start_selected_export();
    void start_export_queue();
    void ensure_export_dir();
    void stop_export_request();
    void export_queue_service();
    // Empties the file list and every request, disk, status and clock value under
    // logger_lock (session ended).
    void reset_logger_state();

    // ---- Export worker (owned here; its class lives with the export code) -------------
    // Commands 3 and 4 for a job; false when the session is closed or sending failed.
    bool send_export_start(const logger_export_job_t& job);
    bool send_export_stop(const logger_export_job_t& job);
    export_worker worker{[this](const logger_export_job_t& j) { return send_export_start(j); },
                         [this](const logger_export_job_t& j) { return send_export_stop(j); },
                         [this] { return now(); }};
    // Queues a copy of one frame for a running export; false when none is receiving.
    bool push_export_frame(uint8_t kind, uint32_t length, const void* data);
    // The worker is starting, requested or receiving.
    bool export_busy() const;

    // ---- Settings page (ui_logger_settings.cpp) ---------------------------------------
    // GUI thread, except where marked (L) for logger_lock.
    uint32_t wakeup_delay_ms = 0;           // 0 = not sent
    bool gps_record_enable = false;
    int gps_rate_index = 0;                 // 0 "1 Hz", 1 "2 Hz"
    bool edit_enabled = false;              // written under logger_lock, read there by answers
    ::disk_info edit_disk{};                // (L) the editable partition layout
    uint64_t edit_base_revision = 0;        // (L) disk_info_revision when edit_disk was taken
    uint32_t partition_count = 1;
    int settings_expand_request = 0;        // 1 expand all, -1 collapse all, for one frame
    uint32_t draft_field = 0;               // ImGui ID of the partition field being typed in
    uint64_t draft_value = 0;               // its number so far

    void draw_settings_page();
    void draw_config_transmit_section();
    void draw_rtc_section();
    void draw_storage_section();
    // Enters or leaves edit mode (entering copies the device layout and clamps its count).
    void set_edit_enabled(bool on);
    // Sends the edit layout with command 1 unless the device layout changed meanwhile.
    bool apply_disk_layout();
    // A partition table number field: true with the number once it is left or confirmed,
    // so that the rules judge the whole entry, never a part of it.
    bool partition_number_field(const char* id, uint64_t shown, uint64_t* entered);

    // ---- File page (ui_logger_file_page.cpp) ------------------------------------------
    void draw_file_page();
    void draw_status_line();
    std::string status_line_text();
    int usable_partition_count();           // at least 1
    uint16_t selected_partition_file_count();

    // ---- Configuration transfer (ui_logger_transfer.cpp) ------------------------------
    // Fields marked (C) are under config_lock.
    std::mutex config_lock;
    int config_mode = 0;                    // (C) 0 idle, 1 upload, 2 download
    uint64_t config_expected = 0;           // (C) blocks expected, or blocks to write
    uint64_t config_count = 0;              // (C) blocks received or written so far
    bool config_done = false;               // (C) the current phase has ended
    bool config_failed = false;             // (C)
    bool config_verifying = false;          // (C) download written, reading back
    std::array<uint8_t, 16> expected_gps{}; // (C) GPS payload that was downloaded
    std::vector<std::array<uint8_t, 16>> expected_filters;  // (C) filter blocks downloaded
    uint64_t config_started = 0;            // (C) steady ns of the start; 0 when idle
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
    void on_config_command_event(const void* data, size_t length);
    void on_config_block_event(const void* data, size_t length);
    void config_transfer_service();
    // Tells the download worker to stop and joins it.
    void stop_config_transfer();
    // Clears every transfer field under config_lock.
    void reset_config_transfer();
};

}  // namespace qm_logger
