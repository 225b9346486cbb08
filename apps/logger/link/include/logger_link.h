#pragma once
// The link to one logger over an open session: the device callbacks, the command protocol,
// the file list, the export queue and the export worker. The workbench's Logger panel and the
// command-line export both drive it; what each shows (messages, progress) and the
// configuration transfer, which only the panel has, come through the virtual hooks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/logger_session.h"
#include "export/export_worker.h"
#include "logger_clock.h"
#include "logger_protocol.h"
#include "qm_gui/text.h"

namespace qm_logger {

// End message of an export run: the outcome's display form, then on a line of its own the
// label `where` and the path (the export folder, or the file a stop or failure left partial).
std::string export_end_message(const qm_gui_text& outcome, const qm_gui_text& where, const std::wstring& path,
                               qm_gui_language lang);
// `text`, then on a line of its own the label `where` and the path (unchanged without a path).
std::string with_path_line(std::string text, const qm_gui_text& where, const std::wstring& path,
                           qm_gui_language lang);

class logger_link {
public:
    explicit logger_link(std::shared_ptr<logger_session> api);
    virtual ~logger_link();
    logger_link(const logger_link&) = delete;
    logger_link& operator=(const logger_link&) = delete;

    // ---- Session link (logger_link.cpp) -----------------------------------------------
    std::shared_ptr<logger_session> api;  // first member: the shared session
    bool gps_callback_registered = false;

    // Registers the seven device callbacks (context = this) and the session's connection
    // watch (a loss fails the running export) on an open session, then asks for the disk
    // information. Does nothing without an open session.
    void attach_device_link();
    // Stops the transfer thread, removes the registrations, then resets what they write.
    void stop_device_link();

    // True while an open session with a handle exists.
    bool session_open() const;

    // Device callbacks. Each gets this object as its context and returns 0; a null context
    // or data pointer is ignored. They run on the device library's threads.
    static int on_logger_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length, const void* data);
    static int on_can_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length, const void* data);
    static int on_lin_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length, const void* data);
    static int on_qmmsg_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length, const void* data);
    static int on_eth_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length, const void* data);
    static int on_config_command_cb(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                                    const void* data);
    static int on_config_data_cb(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                                 const void* data);
    // End of a delivered batch: the export frames gathered from it are handed on.
    static int on_batch_end_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                                  const void* data);

    // The GPS route: copies a 40-byte record into the session unless an export runs (then
    // only the pause flag is set), and hands it to the export worker.
    void on_gps_record(const gps_record& record);

    std::chrono::steady_clock::time_point last_status_poll{};
    bool status_polled = false;

    // ---- Command protocol (logger_link_commands.cpp) ----------------------------------
    // Guards the protocol, file-list and file-request state below.
    std::mutex logger_lock;
    bool runtime_status_valid = false;     // under logger_lock
    bool refresh_after_disk_info = false;  // under logger_lock: a search waits for disk info
    ::disk_info disk_info{};               // under logger_lock: last disk information
    bool disk_info_valid = false;          // under logger_lock
    uint64_t disk_info_revision = 0;       // under logger_lock: advanced per accepted answer
    ::runtime_status runtime_status{};     // under logger_lock
    uint64_t device_clock = 0;             // under logger_lock: payload of the clock answer

    // Every time-out of the link reads this clock; tests replace it before any export.
    steady_clock_fn clock;
    steady_time now() const { return steady_now(clock); }

    // Answer of the logger command event (library thread); `length` bytes at `data`.
    void on_logger_response(const void* data, size_t length);
    // Its sections; ok is false for an error answer or one too short for its record.
    void on_disk_info_response(bool ok, const uint8_t* payload);
    void on_file_info_response(const logger_v1_response& r, bool ok);
    void on_runtime_status_response(bool ok, const uint8_t* payload);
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
    // Shows a translation entry in the owner's language.
    void show_message(const qm_gui_text& text);

    // ---- File list and export queue (logger_link_files.cpp) ---------------------------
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
    int export_format = 0;  // 0 BLF, 1 ASC
    int delete_mode = 1;    // 1 head, 2 tail, 3 all
    uint8_t delete_count = 0;
    std::wstring export_dir;  // set once by ensure_export_dir
    uint64_t last_export_change = 0;
    std::atomic<float> export_progress{0.0f};

    void begin_file_request(int kind);  // 0 search, 1 verify
    void request_file_info();
    void finish_file_request(bool success);
    // Drops the active file request and what it received; logger_lock held.
    void clear_file_request_locked();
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
    // The frame callbacks' copies for a running export, one hand-off per delivered batch.
    export_worker::frame_batcher export_frames{worker};
    // The worker is starting, requested or receiving.
    bool export_busy() const;

    // ---- What the owner shows and adds --------------------------------------------------
    // The language of every message (English unless the owner says otherwise).
    virtual qm_gui_language language() const { return qm_gui_lang_en; }
    // A message for the user: a refusal, a failure or the end of an export.
    virtual void notify(const std::string& text) { (void)text; }
    // The jobs just handed to the worker; their progress, then the end of the export.
    virtual void export_started(const std::vector<logger_export_job_t>& jobs) { (void)jobs; }
    virtual void export_progress_changed(float fraction) { (void)fraction; }
    virtual void export_ended() {}
    // A new disk information was stored (logger_lock held).
    virtual void disk_info_changed_locked() {}
    // An answer, a transfer block, a live GPS record or the loss of the connection changed
    // what the owner may show (library threads).
    virtual void link_changed() {}
    // Configuration-transfer answers (library threads), the transfer's stop before the
    // callbacks go, and its reset after them.
    virtual void on_config_command_event(const void* data, size_t length) { (void)data, (void)length; }
    virtual void on_config_block_event(const void* data, size_t length) { (void)data, (void)length; }
    virtual void link_stopping() {}
    virtual void link_reset() {}
};

}  // namespace qm_logger
