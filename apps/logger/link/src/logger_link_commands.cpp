// Logger command protocol of the link: the sender, the answers, the clock and status requests
// and the per-frame file-request service with its time-out.
#include <cstring>
#include <string>

#include "logger_link.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"

namespace qm_logger {

namespace {

// Sends logger commands and keeps their answers under logger_lock, where a per-frame service picks
// them up. A search is a chain: the disk info answer triggers the file info request, whose answers
// fill received_files until a result is set. Results are 0 while open, 1 for success and 2 for
// failure, for searches and deletes alike. file_request_service then finishes the request or times
// it out. The lock is released before commands are sent or messages shown, because the senders and
// handlers take it themselves.
constexpr size_t response_header = 8;
// A search or a delete that has not finished after this long has failed.
constexpr auto file_request_limit = std::chrono::nanoseconds(30'000'000'000);

std::string num(uint64_t v) { return std::to_string(v); }

}  // namespace

void logger_link::show_message(const qm_gui_text& text) { notify(qm_gui_tr(text, language())); }

// True means that the library accepted the request, not that the device carried it out; the
// outcome arrives later in on_logger_response.
bool logger_link::send_logger_command(const logger_v1_request_packet& request) {
    if (request.valid == 0 || !session_open()) {
        log_line("cmd request skipped: invalid request or device not ready");
        return false;
    }
    const uint8_t code = request.request.code;
    // poll_runtime_status repeats this command about once a second, so its sending is kept out of
    // the log.
    const bool quiet = code == cmd_runtime_status;
    if (!quiet) log_line("cmd request send: cmd=" + num(code));
    const int r = qmdev_api_logger_v1_cmd_req(api->handle, &request.request);
    if (!quiet) log_line("cmd request result: cmd=" + num(code) + ", api_err=" + std::to_string(r));
    return r == 0;
}

bool logger_link::request_disk_info() {
    if (send_logger_command(make_logger_request(cmd_disk_info))) return true;
    bool show = false;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Without this, a later disk answer would go on to a file query for a search that has
        // already failed.
        refresh_after_disk_info = false;
        if (file_request_kind != 0) {
            // An open search fails through its result, and finish_file_request shows the message;
            // only a plain refresh shows one here, so the user does not get two.
            file_request_result = 2;
        } else {
            show = true;
        }
    }
    if (show) show_message(qm_gui_txt::failed_to_refresh_disk_info);
    return false;
}

bool logger_link::request_runtime_status() {
    if (send_logger_command(make_logger_request(cmd_runtime_status))) return true;
    std::lock_guard<std::mutex> lk(logger_lock);
    // A status that cannot be refreshed is no longer trusted as current.
    runtime_status_valid = false;
    return false;
}

void logger_link::request_device_clock() {
    if (!send_logger_command(make_logger_request(cmd_clock_query)))
        show_message(qm_gui_txt::failed_to_query_rtc);
}

void logger_link::set_device_clock() {
    // The clock is set through the common service call, which does not pass through
    // send_logger_command, so the handle is tested here.
    if (!api || api->handle == 0) {
        show_message(qm_gui_txt::device_handle_is_invalid);
        return;
    }
    ::common_service_request req;
    if (!make_local_clock_request(&req)) {
        show_message(qm_gui_txt::failed_to_read_local_time);
        return;
    }
    if (qmdev_api_common_service_cmd_async(api->handle, &req) != 0)
        show_message(qm_gui_txt::failed_to_set_rtc);
}

void logger_link::poll_runtime_status() {
    if (!session_open() || export_busy()) return;
    const steady_time t = now();
    // A gap of 999,999,999 ns still returns and 1,000,000,000 ns polls again. status_polled lets
    // the first poll through whatever the stored time is.
    if (status_polled && t - last_status_poll <= std::chrono::nanoseconds(999'999'999)) return;
    status_polled = true;
    // Stored before sending, so a failed send also waits out the full interval and is not retried
    // on each frame.
    last_status_poll = t;
    request_runtime_status();  // clears the valid flag itself when it cannot be sent
}

int logger_link::device_activity() {
    const bool open = session_open();
    // The worker is asked before logger_lock is taken, so the two are not nested here.
    const bool exporting = worker.busy_or_open();
    std::lock_guard<std::mutex> lk(logger_lock);
    return device_activity_of(open, exporting, runtime_status_valid, runtime_status);
}

void logger_link::on_logger_response(const void* data, size_t length) {
    // From two bytes up, a short answer is accepted and its absent fields read as zero.
    if (!data || length < 2) return;
    // Copied into a zeroed record: a short answer can never be read past its end.
    logger_v1_response r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, data, std::min(length, sizeof r));
    // The test keeps the unsigned subtraction from wrapping: a length of 6 gives a payload of 0
    // and not a huge number, while 20 gives 12.
    const size_t payload = length > response_header ? length - response_header : 0;
    const bool err = r.err != 0;

    // For disk info, file info and runtime status, an answer too short for its record counts as a
    // failure even when err is 0.
    switch (r.code) {
    case cmd_disk_info: on_disk_info_response(!err && payload >= sizeof(::disk_info), r.payload); break;
    case cmd_file_info: on_file_info_response(r, !err && payload >= sizeof(file_info)); break;
    case cmd_export_start: {
        uint8_t d = r.payload[0], p = r.payload[1];
        uint16_t f;
        // Copied bytewise because the payload address need not be aligned for a 16-bit read.
        std::memcpy(&f, r.payload + 2, sizeof f);
        log_line("file export start response: err=" + num(r.err) + ", disk=" + num(d) +
                 ", partition=" + num(p) + ", file=" + num(f));
        worker.on_start_response(!err, d, p, f);
        break;
    }
    case cmd_export_stop:
        log_line("file export stop response: err=" + num(r.err));
        // Takes the error flag as it is, whereas on_start_response above takes success; the two
        // have opposite senses.
        worker.on_stop_response(err);
        break;
    case cmd_clock_query:
        // A failed query leaves the previous clock value in place.
        if (!err) {
            std::lock_guard<std::mutex> lk(logger_lock);
            std::memcpy(&device_clock, r.payload, sizeof device_clock);
        }
        break;
    case cmd_file_delete: {
        log_line("file delete response: err=" + num(r.err));
        std::lock_guard<std::mutex> lk(logger_lock);
        // An answer that comes after the time-out has cleared delete_pending is ignored.
        if (delete_pending) delete_result = err ? 2 : 1;
        break;
    }
    case cmd_runtime_status:
        on_runtime_status_response(!err && payload >= sizeof(::runtime_status), r.payload);
        break;
    default: break;
    }
}

void logger_link::on_disk_info_response(bool ok, const uint8_t* payload) {
    bool go_on;
    ::disk_info d{};
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        if (!ok) {
            disk_info_valid = false;
        } else {
            std::memcpy(&disk_info, payload, sizeof disk_info);
            d = disk_info;
            ++disk_info_revision;
            disk_info_valid = true;
            // Runs with logger_lock held, so it must not take that lock again.
            disk_info_changed_locked();
        }
        // Read and cleared under one lock, so a search moves on to its file query once and later
        // disk answers do not repeat it.
        go_on = ok && refresh_after_disk_info;
        refresh_after_disk_info = false;
        if (!ok && file_request_kind != 0) file_request_result = 2;
    }
    if (ok) {
        std::string line = "disk info response: partition_cnt=" + num(d.partition_count);
        // The partition count comes from the device, so the loop also stops at 8.
        for (int i = 0; i < d.partition_count && i < 8; ++i)
            line += ", p" + num(static_cast<uint64_t>(i)) + "_files=" + num(d.partitions[i].file_count);
        log_line(line);
    }
    if (go_on) {
        log_line("disk info refreshed for file search, now request file info");
        // Called after the lock is released, since request_file_info takes it.
        request_file_info();
    }
}

void logger_link::on_file_info_response(const logger_v1_response& r, bool ok) {
    file_info f{};
    if (ok) std::memcpy(&f, r.payload, sizeof f);
    std::string line = "file info response: err=" + num(r.err);
    if (ok) {
        line += ", disk=" + num(f.disk) + ", partition=" + num(f.partition) + ", file=" + num(f.file_index) +
                ", open_flag=" + num(f.open_flag) + ", msg_cnt=" + num(f.message_count) +
                ", size_kb=" + num(f.size_kb);
    }
    log_line(line);
    std::lock_guard<std::mutex> lk(logger_lock);
    // Answers with no open request, or after the result is set, are dropped; a good answer cannot
    // undo a failure.
    if (file_request_kind == 0 || file_request_result != 0) return;
    if (ok) {
        received_files.push_back(f);
        // With 3 files expected, the third answer sets the result to 1. The test counts answers,
        // not distinct files. An expected count of 0 is settled in request_file_info.
        if (expected_file_count != 0 && received_files.size() >= expected_file_count) file_request_result = 1;
    } else {
        file_request_result = 2;
    }
}

void logger_link::on_runtime_status_response(bool ok, const uint8_t* payload) {
    if (!ok) {
        std::lock_guard<std::mutex> lk(logger_lock);
        runtime_status_valid = false;
        return;
    }
    ::runtime_status s;
    // The local copy keeps the lock short and lets the log line below read the values without it.
    std::memcpy(&s, payload, sizeof s);
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        runtime_status = s;
        runtime_status_valid = true;
    }
    log_line("runtime status response: state=" + num(s.state) + ", logger_ready=" + num(s.logger_ready) +
             ", elapsed_ms=" + num(s.elapsed_ms) + ", total=" + num(s.total) + ", used=" + num(s.used) +
             ", free=" + num(s.free_bytes));
}

void logger_link::file_request_service() {
    if (!session_open()) {
        std::lock_guard<std::mutex> lk(logger_lock);
        // A closed session drops open requests without a message.
        clear_file_request_locked();
        delete_pending = false;
        delete_result = 0;
        return;
    }
    int d, r;
    bool file_pending, del_pending;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        d = delete_result;
        // A delete result is consumed here, while a search result is only read and is cleared
        // later by finish_file_request.
        delete_result = 0;
        r = file_request_result;
        if (d != 0) delete_pending = false;
        file_pending = file_request_kind != 0;
        del_pending = delete_pending;
    }
    if (d == 1) {
        log_line("file delete succeeded, refresh file list");
        begin_file_request(0);
    } else if (d == 2) {
        show_message(qm_gui_txt::failed_to_delete_files);
    }
    if (r != 0) {
        finish_file_request(r == 1);
        return;
    }
    if (!file_pending && !del_pending) return;
    // At exactly 30 s the request still waits; one nanosecond more and it fails. Searches and
    // deletes share request_started.
    if (now() - request_started < file_request_limit + std::chrono::nanoseconds(1)) return;
    log_line("file request timeout");
    if (file_pending) {
        finish_file_request(false);
    } else {
        {
            std::lock_guard<std::mutex> lk(logger_lock);
            delete_pending = false;
        }
        show_message(qm_gui_txt::failed_to_delete_files);
    }
}

}  // namespace qm_logger
