#pragma once
// The Logger panel controller. One object with several sections: the session link (device
// callbacks), the command protocol, the file list and export queue, the export worker, the
// settings page, the file page and the configuration transfer. Each section lives in its own
// source file; this header is where they meet.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/qmdev_api.h"
#include "workbench_widgets.h"

namespace qm_gui_logger_detail {

class ui_logger {
public:
    explicit ui_logger(std::shared_ptr<qmdev_api> api);
    ~ui_logger();
    ui_logger(const ui_logger&) = delete;
    ui_logger& operator=(const ui_logger&) = delete;

    // ---- Session link (ui_logger.cpp) -------------------------------------------------
    std::shared_ptr<qmdev_api> api;  // first member: the shared session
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
    static int on_logger_event(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                               const void* data);
    static int on_can_event(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_lin_event(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_qmmsg_event(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                              const void* data);
    static int on_eth_event(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                            const void* data);
    static int on_config_command_cb(uint32_t, void* ctx, uint32_t, uint16_t id,
                                    uint16_t length, const void* data);
    static int on_config_data_cb(uint32_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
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

    // Answer of the logger command event (library thread); `length` bytes at `data`.
    void on_logger_response(const void* data, size_t length);
    bool request_disk_info();
    bool request_runtime_status();
    void file_request_service();

    // ---- File list and export queue (ui_logger_files.cpp) -----------------------------
    void stop_export_request();
    void export_queue_service();
    // Empties the file list and every request, disk, status and clock value under
    // logger_lock (session ended).
    void reset_logger_state();

    // ---- Export worker (owned here; its class lives with the export code) -------------
    // Queues a copy of one frame for a running export; false when none is receiving.
    bool push_export_frame(uint8_t kind, uint32_t length, const void* data);
    // The worker is starting, requested or receiving.
    bool export_busy() const;

    // ---- Settings page (ui_logger_settings.cpp) ---------------------------------------
    void draw_settings_page();

    // ---- File page (ui_logger_file_page.cpp) ------------------------------------------
    void draw_file_page();

    // ---- Configuration transfer (ui_logger_transfer.cpp) ------------------------------
    std::mutex config_lock;
    int config_mode = 0;                    // under config_lock: 0 idle, 1 upload, 2 download
    std::thread config_thread;
    std::atomic<bool> config_stop{false};

    // Device-configuration command reply and data block (library threads).
    void on_config_command_event(const void* data, size_t length);
    void on_config_block_event(const void* data, size_t length);
    void config_transfer_service();
    // Tells the download worker to stop and joins it.
    void stop_config_transfer();
    // Clears every transfer field under config_lock.
    void reset_config_transfer();
};

}  // namespace qm_gui_logger_detail
