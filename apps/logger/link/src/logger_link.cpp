// Session link of a logger: the device callbacks and their registration.
#include "logger_link.h"

#include <cstring>

#include "qmdev_base.h"

namespace qm_logger {

namespace {

// Routes device events into one session object: attaching registers static callbacks with the
// object as their context pointer, and the callbacks turn that pointer back into the object and
// pass the data on. CAN, LIN, GPS and Ethernet frames gather in export_frames, while logger
// answers and configuration events go to their handlers and then signal link_changed. Gathered
// frames are flushed before a logger answer or a link loss is handled, so the export sees them in
// order of arrival. Stopping removes the callbacks first, then discards leftover frames and resets
// the state.
logger_link* self_of(void* ctx) { return static_cast<logger_link*>(ctx); }

}  // namespace

logger_link::logger_link(std::shared_ptr<logger_session> session) : api(std::move(session)) {}

logger_link::~logger_link() {
    // The library must stop calling into this object before any of it goes away.
    stop_device_link();
}

// The session must exist, be marked opened and hold a nonzero handle; one of these missing makes
// the link count as closed.
bool logger_link::session_open() const { return api && api->opened && api->handle != 0; }

void logger_link::attach_device_link() {
    if (!session_open()) return;
    const uint64_t h = api->handle;
    // Frames are gathered per delivered batch once the library says where each batch ends.
    export_frames.set_batching(qmdev_api_batch_end_reg_event(h, this, &logger_link::on_batch_end_event) == 0);
    qmdev_api_logger_v1_cmd_reg_event(h, this, &logger_link::on_logger_event);
    qmdev_api_can_frame_reg_event(h, this, &logger_link::on_can_event);
    qmdev_api_lin_register_event(h, this, &logger_link::on_lin_event);
    // The flag is set only when the registration returns 0 and stays set until stop_device_link,
    // so a second attach adds no duplicate and a failed try is repeated on the next attach.
    if (!gps_callback_registered) {
        gps_callback_registered = qmdev_api_reg_qmmsg_fdid_hw_receive_callback(
                                      h, this, gps_qmmsg_id, &logger_link::on_qmmsg_event) == 0;
    }
    qmdev_api_eth_register_frame_event(h, this, &logger_link::on_eth_event);
    qmdev_api_dev_config_cmd_reg_event(h, this, &logger_link::on_config_command_cb);
    qmdev_api_dev_config_data_reg_event(h, this, &logger_link::on_config_data_cb);
    // Library thread: a running export fails as soon as the frames before the loss are written.
    api->watch_link([this] {
        export_frames.flush();  // delivered before the loss, on this same thread
        worker.on_link_lost();
        link_changed();  // the owner ends the session on its next frame
    });
    // Sent last, so the logger callback that takes the answer is already registered.
    request_disk_info();
}

void logger_link::stop_device_link() {
    link_stopping();
    // The watcher captured this object, so it has to go before the object does.
    if (api) api->unwatch_link();
    // Tests the handle and not session_open(), so the callbacks are removed even when the session
    // is no longer marked opened.
    if (api && api->handle != 0) {
        const uint64_t h = api->handle;
        qmdev_api_logger_v1_cmd_unreg_event(h, this, &logger_link::on_logger_event);
        qmdev_api_can_frame_unreg_event(h, this, &logger_link::on_can_event);
        qmdev_api_lin_unregister_event(h, this, &logger_link::on_lin_event);
        if (gps_callback_registered) {
            qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(h, this, gps_qmmsg_id,
                                                           &logger_link::on_qmmsg_event);
        }
        qmdev_api_eth_unregister_frame_event(h, this, &logger_link::on_eth_event);
        qmdev_api_dev_config_cmd_unreg_event(h, this, &logger_link::on_config_command_cb);
        qmdev_api_dev_config_data_unreg_event(h, this, &logger_link::on_config_data_cb);
        qmdev_api_batch_end_unreg_event(h, this, &logger_link::on_batch_end_event);
    }
    // No callback runs any more: what the last batch held belongs to the export stopped below.
    export_frames.discard();
    export_frames.set_batching(false);
    if (api) {
        // These fields live in the shared session, which can outlast this object, so they are
        // cleared here under their own lock.
        std::lock_guard<std::mutex> lk(api->gps_lock);
        api->gps_latest = gps_record{};
        api->gps_valid = false;
        api->gps_paused = false;
    }
    gps_callback_registered = false;
    // Comes before the reset because it looks at the stored runtime status, which
    // reset_logger_state clears.
    stop_export_request();
    worker.link_closed();
    reset_logger_state();
    link_reset();
}

int logger_link::on_logger_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length, const void* data) {
    if (!ctx || !data) return 0;
    // The frames delivered before this answer (an export's end) are queued ahead of it.
    self_of(ctx)->export_frames.flush();
    self_of(ctx)->on_logger_response(data, length);
    self_of(ctx)->link_changed();
    return 0;
}

int logger_link::on_can_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length, const void* data) {
    if (!ctx || !data) return 0;
    // Only gathers the frame; a batch end, a logger answer or a link loss flushes it.
    self_of(ctx)->export_frames.add(frame_can, length, data);
    return 0;
}

int logger_link::on_lin_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length, const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->export_frames.add(frame_lin, length, data);
    return 0;
}

int logger_link::on_qmmsg_event(uint64_t, void* ctx, uint32_t, uint16_t id, uint16_t length,
                                const void* data) {
    if (!ctx || !data) return 0;
    // The copy below takes sizeof record bytes whatever the length says, so only a message with
    // the exact id and length may reach it.
    if (id != gps_qmmsg_id || length != gps_qmmsg_length) return 0;
    gps_record record;
    std::memcpy(&record, data, sizeof record);
    self_of(ctx)->on_gps_record(record);
    return 0;
}

void logger_link::on_gps_record(const gps_record& record) {
    if (api) {
        // Read before gps_lock is taken, so the worker is not asked while the lock is held.
        const bool exporting = export_busy();
        std::lock_guard<std::mutex> lk(api->gps_lock);
        if (exporting) {
            // During an export the last stored position stays as it was and is marked paused; the
            // record itself still goes to export_frames below.
            api->gps_paused = true;
        } else {
            api->gps_latest = record;
            api->gps_valid = true;
            api->gps_paused = false;
        }
    }
    export_frames.add(frame_gps, sizeof record, &record);
    link_changed();
}

int logger_link::on_eth_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t, const void* data) {
    if (!ctx || !data) return 0;
    eth_frame_event ev;
    std::memcpy(&ev, data, sizeof ev);
    self_of(ctx)->export_frames.add_eth(ev);
    return 0;
}

int logger_link::on_batch_end_event(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t, const void*) {
    // The event's data is not used, so only the context pointer is tested.
    if (ctx) self_of(ctx)->export_frames.flush();
    return 0;
}

int logger_link::on_config_command_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                                      const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->on_config_command_event(data, length);
    // Signalled after the handler has run, so a listener finds the new state in place.
    self_of(ctx)->link_changed();
    return 0;
}

int logger_link::on_config_data_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t length,
                                   const void* data) {
    if (!ctx || !data) return 0;
    self_of(ctx)->on_config_block_event(data, length);
    self_of(ctx)->link_changed();
    return 0;
}

}  // namespace qm_logger
