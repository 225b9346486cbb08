/*
 * Starts an emulator process, points the library at it through an environment variable, and opens
 * a session whose callbacks all feed one recorder. The library calls record_cb, which copies each
 * delivery into an event of its own and appends it under the recorder's mutex, while the test
 * thread sends commands and waits on that same list. Start has to succeed before anything is sent,
 * and teardown undoes the steps in reverse, so the recorder outlives every registration that
 * points at it.
 */
#pragma once
// A library session against a real emulator process, with every event recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "emu_process.h"
#include "qmdev_base.h"
#include "qm_os/environment.h"

namespace qm_link_testing {

struct event {
    uint32_t kind;
    uint16_t id;
    std::vector<uint8_t> bytes;  // the delivered data (for Ethernet: the frame bytes)
    eth_frame_event eth{};       // the descriptor, pointer cleared
};

class recorder {
public:
    void add(event e) {
        std::lock_guard<std::mutex> lk(mu_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }
    // Waits until `pred(events)` holds or the time is up.
    bool wait(const std::function<bool(const std::vector<event>&)>& pred, int ms = 5000) {
        // The predicate runs with the mutex held, so it must look only at the vector it is given;
        // calling back into the recorder would deadlock. It is checked before the first sleep, so
        // events that have already arrived count, and once more when the time is up.
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return pred(events_); });
    }
    std::vector<event> take() {
        std::lock_guard<std::mutex> lk(mu_);
        std::vector<event> out;
        // Swapping empties the list under the lock without copying any event, unlike snapshot,
        // which copies and leaves the list as it was.
        out.swap(events_);
        return out;
    }
    std::vector<event> snapshot() {
        std::lock_guard<std::mutex> lk(mu_);
        return events_;
    }
    void clear() { take(); }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<event> events_;
};

inline int record_cb(uint64_t, void* ctx, uint32_t kind, uint16_t id, uint16_t length, const void* data) {
    event e;
    e.kind = kind;
    e.id = id;
    if (kind == QMDEV_EVENT_ETH) {
        // For Ethernet the data is a descriptor that points to the frame, so the byte count comes
        // from the descriptor and not from the length argument. The frame is copied and the
        // pointer cleared, so a stored event never refers to the library's buffer.
        std::memcpy(&e.eth, data, sizeof e.eth);
        e.bytes.assign(e.eth.data, e.eth.data + e.eth.length);
        e.eth.data = nullptr;
    } else {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        e.bytes.assign(p, p + length);
    }
    static_cast<recorder*>(ctx)->add(std::move(e));
    return 0;
}

inline size_t count_kind(const std::vector<event>& ev, uint32_t kind) {
    size_t n = 0;
    for (const auto& e : ev) n += e.kind == kind;
    return n;
}

// Logger answers with the given code.
inline std::vector<logger_v1_response> answers(const std::vector<event>& ev, uint8_t code) {
    std::vector<logger_v1_response> out;
    for (const auto& e : ev) {
        if (e.kind != QMDEV_EVENT_LOGGER_V1 || e.bytes.empty() || e.bytes[0] != code) continue;
        logger_v1_response r{};
        // The copy is bounded on both sides: a short answer leaves the remaining fields zero, and
        // a longer one is cut to the struct.
        std::memcpy(&r, e.bytes.data(), std::min(e.bytes.size(), sizeof r));
        out.push_back(r);
    }
    return out;
}

inline logger_v1_request request(uint8_t code, uint8_t a8 = 0, uint8_t a9 = 0, uint32_t a12 = 0) {
    logger_v1_request r;
    std::memset(&r, 0, sizeof r);
    r.code = code;
    r.args[0] = a8;
    r.args[1] = a9;
    std::memcpy(r.args + 4, &a12, 4);
    return r;
}

// Emulator + handle + open session + all seven registrations on one recorder.
class session_fixture {
public:
    ~session_fixture() { teardown(); }

    bool start(std::vector<std::string> emu_args, bool open = true) {
        if (!emu.start(QMDEV_EMU_PATH, std::move(emu_args))) return false;
        qm_os::set_environment("QMDEV_BASE_DEVICES", emu.endpoint());
        create_config cfg;
        std::memset(&cfg, 0, sizeof cfg);
        cfg.version = QMDEV_CREATE_CONFIG_VERSION;
        std::strcpy(cfg.netif_name, "lo");
        if (qmdev_api_create(&cfg, &handle, 0) != 0 || handle == 0) return false;
        // With open false the handle exists but no device is open and nothing is registered, so a
        // test can take those steps itself.
        return !open || open_first();
    }

    bool open_first() {
        uint16_t n = 0;
        if (qmdev_api_scan(handle, &n, 3000, 1) != 0 || n == 0) return false;
        if (qmdev_api_get_info(handle, 0, &info) != 0) return false;
        if (qmdev_api_open(handle, info.identity, 0, 12000) != 0) return false;
        return register_all();
    }

    bool register_all() {
        // The results are OR-ed, so one failure does not skip the later registrations, and a
        // single nonzero code is enough to make the total nonzero.
        int r = 0;
        r |= qmdev_api_logger_v1_cmd_reg_event(handle, &rec, record_cb);
        r |= qmdev_api_can_frame_reg_event(handle, &rec, record_cb);
        r |= qmdev_api_lin_register_event(handle, &rec, record_cb);
        r |= qmdev_api_reg_qmmsg_fdid_hw_receive_callback(handle, &rec, QMDEV_GPS_QMMSG_ID, record_cb);
        r |= qmdev_api_eth_register_frame_event(handle, &rec, record_cb);
        r |= qmdev_api_dev_config_cmd_reg_event(handle, &rec, record_cb);
        r |= qmdev_api_dev_config_data_reg_event(handle, &rec, record_cb);
        registered = r == 0;
        return registered;
    }

    void unregister_all() {
        // The flag makes a repeated call harmless: a test may drop the recorder early, and
        // teardown then skips this part.
        if (!registered) return;
        qmdev_api_logger_v1_cmd_unreg_event(handle, &rec, record_cb);
        qmdev_api_can_frame_unreg_event(handle, &rec, record_cb);
        qmdev_api_lin_unregister_event(handle, &rec, record_cb);
        qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(handle, &rec, QMDEV_GPS_QMMSG_ID, record_cb);
        qmdev_api_eth_unregister_frame_event(handle, &rec, record_cb);
        qmdev_api_dev_config_cmd_unreg_event(handle, &rec, record_cb);
        qmdev_api_dev_config_data_unreg_event(handle, &rec, record_cb);
        registered = false;
    }

    void teardown() {
        if (handle) {
            unregister_all();
            qmdev_api_close(handle);
            qmdev_api_destory(handle);
            // Zeroing the handle lets teardown run twice, by hand and again from the destructor,
            // without closing twice.
            handle = 0;
        }
        emu.stop();
    }

    int send(const logger_v1_request& r) { return qmdev_api_logger_v1_cmd_req(handle, &r); }

    // Sends a command and waits for `n` answers with its code.
    std::vector<logger_v1_response> ask(const logger_v1_request& r, size_t n = 1, int ms = 5000) {
        // Old events go first, or an earlier answer with the same code would satisfy the wait at
        // once.
        rec.clear();
        EXPECT_EQ(send(r), 0);
        uint8_t code = r.code;
        rec.wait([&](const std::vector<event>& ev) { return answers(ev, code).size() >= n; }, ms);
        // A time-out is not reported here: the caller gets however many answers came, possibly
        // fewer than n, and must check the size.
        return answers(rec.snapshot(), code);
    }

    qm_emu_testing::emu_process emu;
    uint64_t handle = 0;
    device_info info{};
    recorder rec;
    bool registered = false;
};

}  // namespace qm_link_testing
