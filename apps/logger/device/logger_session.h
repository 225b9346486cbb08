#pragma once
// The logger session object. Records exchanged with the device keep the device library's
// fixed layouts.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "device/device_call.h"
#include "qmdev_base.h"
#include "records/channel_records.h"

class qm_gui_logger;

namespace qm_logger {

// Fills a create_config for one network interface (name cut to fit, always terminated).
create_config make_create_config(const char* netif_name);

inline constexpr uint16_t default_channel_count = 12;
inline constexpr uint16_t gps_qmmsg_id = QMDEV_GPS_QMMSG_ID;
inline constexpr uint16_t gps_qmmsg_length = 40;

// The clock-setting request for the PC's local time now; false when it cannot be read.
bool make_local_clock_request(common_service_request* out);

// Everything an open needs, copied, so that it runs on a thread of its own while the session
// stays with the GUI thread.
struct open_request {
    uint64_t handle = 0;
    std::array<uint8_t, 8> identity{};
    std::vector<can_channel_config> can_channels;
    std::vector<lin_channel_config> lin_channels;
    bool apply_settings = true;
};

// Opens the device; with `apply_settings` it then sends every channel record (100 ms after
// each) and sets the logger's clock to the PC's local time. Returns the library's result of
// the open. A stop request ends it at once and leaves nothing open (QMDEV_ERR_CANCELLED).
// `progress`, when given, goes from 0 to 1 as the set-up advances.
int open_device(const open_request& request, std::stop_token stop = {},
                std::atomic<float>* progress = nullptr);

// The devices a scan through `handle` finds, with their abilities; empty when it fails. A stop
// request ends it at once.
std::vector<device_entry> find_devices(uint64_t handle, std::stop_token stop = {});

// The one session with a logger, shared by every panel of the workbench. GUI thread, except
// the GPS fields, which the device callbacks write under gps_lock, and the scan and the open,
// which run on threads of their own with copies of what they need.
class logger_session {
public:
    explicit logger_session(qm_gui_logger* module);
    ~logger_session();
    logger_session(const logger_session&) = delete;
    logger_session& operator=(const logger_session&) = delete;

    // Rebuilds `devices` from a 3 s scan through `handle` (blocks the caller meanwhile).
    void scan();
    // The list a scan found becomes `devices`; the selection is kept when still valid.
    void adopt_devices(std::vector<device_entry> found);
    // Makes device `index` the one to open; out-of-range indices are ignored.
    void select_device(int index);
    // Opens the selected device as open_device does and waits for it. Already open counts as
    // opened; `error` gets the library's code when it refuses.
    enum class open_result { opened, no_device, refused };
    open_result open_selected(int* error = nullptr, bool apply_settings = true);
    void reset_channel_configs();

    // ---- Calls off the GUI thread: at most one scan or open at a time --------------------
    // The GUI thread starts them and takes their results; `on_done` runs on the call's thread
    // when it ends. Meanwhile nothing else may use the handle.
    bool scan_running() const { return scanning.active(); }
    bool open_running() const { return opening.active(); }
    bool device_call_running() const { return scan_running() || open_running(); }
    // False while another call runs.
    bool begin_scan(std::function<void()> on_done);
    // Adopts the devices of a finished scan (a cancelled one changes nothing); false while none
    // has finished.
    bool finish_scan();
    // Starts opening the selected device; false when none is selected or a call runs.
    bool begin_open(bool apply_settings, std::function<void()> on_done);
    // The library's result of a finished open, QMDEV_ERR_CANCELLED when it was cancelled (what
    // it opened is closed here); nothing while it runs. `opened` is set on success.
    std::optional<int> finish_open();
    // Ends the running scan or open at once; its result is still taken by the finish call.
    void cancel_device_call();
    // Waits for the running call to end (for callers without a frame loop).
    void wait_device_call();
    // Cancels the running call, waits for it and takes its result (the session is about to go).
    void end_device_calls();
    // How far the running open has come, 0 to 1.
    float open_progress() const { return open_progress_.load(std::memory_order_relaxed); }

    // Connection loss of the open session. watch_link registers for it (call after the open);
    // `on_lost` then runs once on a library thread when the device drops, crashes or falls
    // silent. unwatch_link removes the registration and waits for a running `on_lost`.
    bool watch_link(std::function<void()> on_lost);
    void unwatch_link();
    // The open session's connection was lost (cleared by the next watch_link).
    bool link_lost() const { return link_lost_.load(std::memory_order_acquire); }

    std::vector<device_entry> devices;
    bool opened = false;
    uint64_t handle = 0;
    int selected = 0;
    qm_gui_logger* module;
    device_info selected_info{};
    uint16_t can_channel_count = default_channel_count;
    std::vector<can_channel_config> can_channels;
    uint16_t lin_channel_count = default_channel_count;
    std::vector<lin_channel_config> lin_channels;
    std::mutex gps_lock;
    gps_record gps_latest{};
    bool gps_valid = false;
    bool gps_paused = false;

private:
    device_call<std::vector<device_entry>> scanning;
    device_call<int> opening;
    std::atomic<float> open_progress_{0.0f};

    static int on_link_event(uint64_t, void* ctx, uint32_t event, uint16_t, uint16_t, const void*);
    std::function<void()> on_lost_;
    bool watching_ = false;
    std::atomic<bool> link_lost_{false};
};

// Longest device name read from the library: an unterminated name is cut, never over-read.
inline constexpr size_t max_device_name_bytes = 64;

// Name shown for a discovered device: "UNKNOWN" without one.
std::string device_display_name(const device_entry& entry);
// "<name> (<16 upper-case hex digits>)".
std::string device_list_label(const device_entry& entry);
// The identity as 16 upper-case hexadecimal digits.
std::string device_identity_text(const device_entry& entry);

}  // namespace qm_logger
