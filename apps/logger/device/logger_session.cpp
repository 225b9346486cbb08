// The device session: discovery results, the selected device and the channel records.
#include "device/logger_session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <optional>

#include "qm_os/local_time.h"

namespace qm_logger {

namespace {
void no_op_callback() {}
}  // namespace

// The block is zeroed first and the copy stops one byte short of the field, so the name stays
// terminated even when cut. A null name leaves it empty.
create_config make_create_config(const char* netif_name) {
    create_config cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.version = QMDEV_CREATE_CONFIG_VERSION;
    if (netif_name) {
        size_t n = 0;
        while (n + 1 < sizeof cfg.netif_name && netif_name[n] != '\0') ++n;
        std::memcpy(cfg.netif_name, netif_name, n);
    }
    cfg.callback = &no_op_callback;
    return cfg;
}

// Date and time are packed with the year or hour in the upper 16 bits and one byte each for the
// rest: 5 March 2024 becomes 0x07E80305, 14:30:15 becomes 0x000E1E0F. tm_year counts from 1900 and
// tm_mon from 0, hence the offsets. On failure the request is left all zero.
bool make_local_clock_request(common_service_request* out) {
    std::memset(out, 0, sizeof *out);
    const std::optional<std::tm> local = qm_os::local_time(std::time(nullptr));
    if (!local) return false;
    const std::tm& tm = *local;
    out->service = QMDEV_COMMON_SERVICE_SET_CLOCK;
    out->date = static_cast<uint32_t>(tm.tm_year + 1900) << 16 | static_cast<uint32_t>(tm.tm_mon + 1) << 8 |
                static_cast<uint32_t>(tm.tm_mday);
    out->time = static_cast<uint32_t>(tm.tm_hour) << 16 | static_cast<uint32_t>(tm.tm_min) << 8 |
                static_cast<uint32_t>(tm.tm_sec);
    return true;
}

// The length is bounded by strnlen because the library's name may lack a terminator. A null and an
// empty name both give "UNKNOWN".
std::string device_display_name(const device_entry& entry) {
    const char* name = entry.ability.name;
    if (!name) return "UNKNOWN";
    const size_t n = strnlen(name, max_device_name_bytes);
    if (n == 0) return "UNKNOWN";
    return std::string(name, n);
}

// High nibble first, so the byte 0xA3 gives "A3".
std::string device_identity_text(const device_entry& entry) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : entry.info.identity) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string device_list_label(const device_entry& entry) {
    return device_display_name(entry) + " (" + device_identity_text(entry) + ")";
}

logger_session::logger_session(qm_gui_logger* owner) : module(owner) {}

// The order matters: a running scan or open still uses the handle and this object, so it is ended
// first. The link callback holds a pointer to this session and is removed next, and only then is
// the handle closed and destroyed.
logger_session::~logger_session() {
    end_device_calls();
    unwatch_link();
    if (opened) {
        qmdev_api_close(handle);
        opened = false;
    }
    if (handle != 0) {
        qmdev_api_destory(handle);
        handle = 0;
    }
    devices.clear();
    can_channels.clear();
    lin_channels.clear();
    selected = 0;
}

// Any earlier registration is dropped first, so at most one exists. The flag and on_lost_ are set
// before registering because the event may arrive on a library thread at once.
bool logger_session::watch_link(std::function<void()> on_lost) {
    unwatch_link();
    link_lost_.store(false, std::memory_order_release);
    on_lost_ = std::move(on_lost);
    watching_ = handle != 0 && qmdev_api_logger_v1_cmd_reg_event(handle, this, &on_link_event) == 0;
    return watching_;
}

// on_lost_ is cleared only after unregistering, since a callback still running may be using it.
void logger_session::unwatch_link() {
    if (watching_) qmdev_api_logger_v1_cmd_unreg_event(handle, this, &on_link_event);
    watching_ = false;
    on_lost_ = nullptr;
}

int logger_session::on_link_event(uint64_t, void* ctx, uint32_t event, uint16_t, uint16_t, const void*) {
    auto* self = static_cast<logger_session*>(ctx);
    if (!self || event != QMDEV_EVENT_CONNECTION_LOST) return 0;
    // Stored before the callback runs, so that on_lost_ already sees link_lost() as true.
    self->link_lost_.store(true, std::memory_order_release);
    if (self->on_lost_) self->on_lost_();
    return 0;
}

void logger_session::reset_channel_configs() {
    rebuild_can_channels(can_channels, can_channel_count);
    rebuild_lin_channels(lin_channels, lin_channel_count);
}

void logger_session::select_device(int index) {
    if (index < 0 || index >= static_cast<int>(devices.size())) return;
    selected = index;
    const device_entry& e = devices[static_cast<size_t>(index)];
    selected_info = e.info;
    // A device that reports 0 channels gets the default of 12; the channel records are then
    // rebuilt for these counts.
    can_channel_count = e.ability.can_channel_count ? e.ability.can_channel_count : default_channel_count;
    lin_channel_count = e.ability.lin_channel_count ? e.ability.lin_channel_count : default_channel_count;
    reset_channel_configs();
}

namespace {

// Waits `ms`, or less when a stop is requested; false then.
bool pause_unless_stopped(std::stop_token stop, int ms) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lk(m);
    // The predicate is never true, so a spurious wake-up goes back to waiting; only the timeout or
    // a stop ends the pause.
    cv.wait_for(lk, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

}  // namespace

int open_device(const open_request& request, std::stop_token stop, std::atomic<float>* progress) {
    const auto report = [&](float f) {
        if (progress) progress->store(f, std::memory_order_relaxed);
    };
    report(0.0f);
    const uint64_t h = request.handle;
    {
        // A stop closes the handle's session: an open still waiting for the device ends at
        // once, one that got through is closed again.
        std::stop_callback abort(stop, [h] { qmdev_api_close(h); });
        if (stop.stop_requested()) return QMDEV_ERR_CANCELLED;  // the close came before the open
        const int r = qmdev_api_open(h, request.identity.data(), 0, 12000);
        // A stop makes the open fail with whatever code the library gives for a closed session, so
        // it is reported as cancelled instead.
        if (r != 0) return stop.stop_requested() ? QMDEV_ERR_CANCELLED : r;
        if (h != 0 && request.apply_settings) {
            // The extra step stands for the clock: with 12 CAN and 12 LIN channels the records
            // bring the progress to 24/25 = 0.96, and the final report makes it 1.
            const size_t steps = request.can_channels.size() + request.lin_channels.size() + 1;
            size_t done = 0;
            const auto configured = [&] {
                report(static_cast<float>(++done) / static_cast<float>(steps));
                return pause_unless_stopped(stop, 100);
            };
            for (const can_channel_config& c : request.can_channels) {
                qmdev_api_can_configure_regs_async(h, &c);
                if (!configured()) return QMDEV_ERR_CANCELLED;
            }
            for (const lin_channel_config& c : request.lin_channels) {
                qmdev_api_lin_config(h, &c);
                if (!configured()) return QMDEV_ERR_CANCELLED;
            }
            common_service_request clock;
            if (make_local_clock_request(&clock)) qmdev_api_common_service_cmd_async(h, &clock);
        }
        // Checked while the stop callback is still registered. A stop that comes after this block
        // no longer closes anything here; finish_open does it then.
        if (stop.stop_requested()) return QMDEV_ERR_CANCELLED;
    }
    report(1.0f);
    return QMDEV_OK;
}

std::vector<device_entry> find_devices(uint64_t handle, std::stop_token stop) {
    std::vector<device_entry> found;
    if (handle == 0) return found;
    // No session is open while scanning: closing only ends the scan.
    std::stop_callback abort(stop, [handle] { qmdev_api_close(handle); });
    if (stop.stop_requested()) return found;  // the close came before the scan could see it
    uint16_t count = 0;
    if (qmdev_api_scan(handle, &count, 3000, 1) != 0) return found;
    found.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        device_entry e;
        // Zeroed so that whatever the library leaves unfilled has a defined value: a null name
        // shows as "UNKNOWN" and 0 channels become the default.
        std::memset(&e, 0, sizeof e);
        qmdev_api_get_info(handle, i, &e.info);
        qmdev_api_query_dev_ability(e.info.type_code, &e.ability);
        found.push_back(e);
    }
    return found;
}

// The call's thread works on this copy of the handle, identity and channel records, so the GUI
// thread may change the selection or the records meanwhile. Of the session itself it writes only
// open_progress_.
bool logger_session::begin_open(bool apply_settings, std::function<void()> on_done) {
    if (device_call_running()) return false;
    if (devices.empty() || selected < 0 || selected >= static_cast<int>(devices.size())) return false;
    open_request request;
    request.handle = handle;
    std::memcpy(request.identity.data(), devices[static_cast<size_t>(selected)].info.identity,
                request.identity.size());
    request.can_channels = can_channels;
    request.lin_channels = lin_channels;
    request.apply_settings = apply_settings;
    // Reset before the thread starts, so that the end value of an earlier open is not shown for
    // this one.
    open_progress_.store(0.0f, std::memory_order_relaxed);
    return opening.start([this, request = std::move(request)](
                             std::stop_token stop) { return open_device(request, stop, &open_progress_); },
                         std::move(on_done));
}

// `opened` is set here, on the thread that takes the result, and not by the call's own thread.
std::optional<int> logger_session::finish_open() {
    const bool cancelled = opening.stop_requested();
    std::optional<int> r = opening.take();
    if (!r) return std::nullopt;
    if (cancelled) {
        // The stop may have come after the call's own end.
        if (*r == QMDEV_OK) qmdev_api_close(handle);
        return QMDEV_ERR_CANCELLED;
    }
    if (*r == QMDEV_OK) opened = true;
    return r;
}

bool logger_session::begin_scan(std::function<void()> on_done) {
    if (device_call_running()) return false;
    const uint64_t h = handle;
    return scanning.start([h](std::stop_token stop) { return find_devices(h, stop); }, std::move(on_done));
}

// True also for a cancelled scan, whose list is dropped: the call is over, but `devices` stays as
// it was.
bool logger_session::finish_scan() {
    const bool cancelled = scanning.stop_requested();
    std::optional<std::vector<device_entry>> found = scanning.take();
    if (!found) return false;
    if (!cancelled) adopt_devices(std::move(*found));
    return true;
}

// Both can be asked, since a stop does nothing to an idle call. The stop callback, and with it
// qmdev_api_close, runs on the calling thread.
void logger_session::cancel_device_call() {
    scanning.request_stop();
    opening.request_stop();
}

void logger_session::wait_device_call() {
    scanning.wait();
    opening.wait();
}

// An open that had succeeded but was not yet taken still counts as cancelled, so finish_open
// closes it and `opened` stays false.
void logger_session::end_device_calls() {
    cancel_device_call();
    wait_device_call();
    finish_scan();
    finish_open();
}

// The blocking form of begin_open and finish_open. no_device is also returned while another call
// runs, and `error` is written only when the open is refused.
logger_session::open_result logger_session::open_selected(int* error, bool apply_settings) {
    if (opened) return open_result::opened;
    if (!begin_open(apply_settings, {})) return open_result::no_device;
    wait_device_call();
    const int r = finish_open().value_or(QMDEV_ERR_INTERNAL);
    if (r == QMDEV_OK) return open_result::opened;
    if (error) *error = r;
    return open_result::refused;
}

void logger_session::scan() { adopt_devices(find_devices(handle)); }

void logger_session::adopt_devices(std::vector<device_entry> found) {
    devices = std::move(found);
    if (!devices.empty()) {
        // The selection is kept by position, not by identity: index 2 falls back to 0 when only
        // two devices are found, while a valid index may now mean another device.
        if (selected < 0 || selected >= static_cast<int>(devices.size())) selected = 0;
        select_device(selected);
        return;
    }
    selected = 0;
    selected_info = device_info{};
    can_channel_count = default_channel_count;
    lin_channel_count = default_channel_count;
    reset_channel_configs();
}

}  // namespace qm_logger
