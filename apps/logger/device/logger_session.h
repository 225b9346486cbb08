#pragma once
// The logger session object. Records exchanged with the device keep the device library's
// fixed layouts.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// The one session with a logger, shared by every panel of the workbench. GUI thread, except
// the GPS fields, which the device callbacks write under gps_lock.
class logger_session {
public:
    explicit logger_session(qm_gui_logger* module);
    ~logger_session();
    logger_session(const logger_session&) = delete;
    logger_session& operator=(const logger_session&) = delete;

    // Rebuilds `devices` from a 3 s scan through `handle` (blocks the caller meanwhile).
    void scan();
    // Makes device `index` the one to open; out-of-range indices are ignored.
    void select_device(int index);
    // Opens the selected device; with `apply_settings` it then sends every channel record
    // (100 ms after each) and sets the logger's clock to the PC's local time. Already open
    // counts as opened; `error` gets the library's code when it refuses.
    enum class open_result { opened, no_device, refused };
    open_result open_selected(int* error = nullptr, bool apply_settings = true);
    void reset_channel_configs();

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
