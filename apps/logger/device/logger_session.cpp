// The device session: discovery results, the selected device and the channel records.
#include "device/logger_session.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <optional>

#include "qm_os/local_time.h"
#include "qm_os/sleep.h"

namespace qm_logger {

namespace {
void no_op_callback() {}
}  // namespace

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

std::string device_display_name(const device_entry& entry) {
    const char* name = entry.ability.name;
    if (!name) return "UNKNOWN";
    const size_t n = strnlen(name, max_device_name_bytes);
    if (n == 0) return "UNKNOWN";
    return std::string(name, n);
}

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

logger_session::~logger_session() {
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

bool logger_session::watch_link(std::function<void()> on_lost) {
    unwatch_link();
    link_lost_.store(false, std::memory_order_release);
    on_lost_ = std::move(on_lost);
    watching_ = handle != 0 && qmdev_api_logger_v1_cmd_reg_event(handle, this, &on_link_event) == 0;
    return watching_;
}

void logger_session::unwatch_link() {
    if (watching_) qmdev_api_logger_v1_cmd_unreg_event(handle, this, &on_link_event);
    watching_ = false;
    on_lost_ = nullptr;
}

int logger_session::on_link_event(uint64_t, void* ctx, uint32_t event, uint16_t, uint16_t, const void*) {
    auto* self = static_cast<logger_session*>(ctx);
    if (!self || event != QMDEV_EVENT_CONNECTION_LOST) return 0;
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
    can_channel_count = e.ability.can_channel_count ? e.ability.can_channel_count : default_channel_count;
    lin_channel_count = e.ability.lin_channel_count ? e.ability.lin_channel_count : default_channel_count;
    reset_channel_configs();
}

logger_session::open_result logger_session::open_selected(int* error, bool apply_settings) {
    if (opened) return open_result::opened;
    if (devices.empty() || selected < 0 || selected >= static_cast<int>(devices.size()))
        return open_result::no_device;
    const device_entry& dev = devices[static_cast<size_t>(selected)];
    const int r = qmdev_api_open(handle, dev.info.identity, 0, 12000);
    if (r != 0) {
        if (error) *error = r;
        return open_result::refused;
    }
    opened = true;
    if (handle != 0 && apply_settings) {
        for (can_channel_config& c : can_channels) {
            qmdev_api_can_configure_regs_async(handle, &c);
            qm_os::sleep_for_ms(100);
        }
        for (lin_channel_config& c : lin_channels) {
            qmdev_api_lin_config(handle, &c);
            qm_os::sleep_for_ms(100);
        }
        common_service_request clock;
        if (make_local_clock_request(&clock)) qmdev_api_common_service_cmd_async(handle, &clock);
    }
    return open_result::opened;
}

void logger_session::scan() {
    devices.clear();
    if (handle != 0) {
        uint16_t count = 0;
        if (qmdev_api_scan(handle, &count, 3000, 1) == 0) {
            devices.reserve(count);
            for (uint16_t i = 0; i < count; ++i) {
                device_entry e;
                std::memset(&e, 0, sizeof e);
                qmdev_api_get_info(handle, i, &e.info);
                qmdev_api_query_dev_ability(e.info.type_code, &e.ability);
                devices.push_back(e);
            }
        }
    }
    if (!devices.empty()) {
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
