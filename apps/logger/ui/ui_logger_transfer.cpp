// Configuration transfer between the workbench and the logger's stored configuration: the
// download worker, the read-back, the upload and the per-frame service that reports them.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "config_blocks.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"
#include "ui_logger.h"

namespace qm_logger {

namespace {

// One limit covers a whole transfer, read-back included.
constexpr uint64_t transfer_limit_ns = 5'000'000'000ull;

// Plain nanoseconds let the start time be stored as an integer and compared directly with
// transfer_limit_ns.
uint64_t ns_of(steady_time t) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

}  // namespace

// Mode 0 is idle, 1 an upload from the device and 2 a download to it. A finished transfer still
// counts as busy until config_transfer_service has reported and reset it.
bool ui_logger::config_busy() {
    std::lock_guard<std::mutex> lk(config_lock);
    return config_mode != 0;
}

// Sends one command from the UI side and shows a message on failure. Code 0 clears, 1 starts a
// download and 2 asks for the stored blocks. True means that the call was accepted; the device's
// own answer arrives through on_config_command_event.
bool ui_logger::send_config_command(uint8_t code, uint16_t block_count) {
    if (!session_open()) {
        show_message(qm_gui_txt::device_handle_is_invalid);
        return false;
    }
    dev_config_command c;
    // Clears the whole struct so that fields not set here go out as zero.
    std::memset(&c, 0, sizeof c);
    c.command = code;
    c.block_count = block_count;
    const int r = qmdev_api_dev_config_cmd(api->handle, &c);
    log_line("device config command " + std::to_string(code) + ": api_err=" + std::to_string(r));
    if (r != 0) {
        show_message(qm_gui_txt::failed_to_send_config_command);
        return false;
    }
    return true;
}

// Asks the device for its configuration and returns at once. The event handlers collect the reply
// and its blocks, and config_transfer_service checks them and takes them over.
void ui_logger::start_config_upload() {
    if (config_busy()) return;
    if (!session_open()) {
        show_message(qm_gui_txt::device_handle_is_invalid);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(config_lock);
        config_expected = config_count = 0;
        config_done = config_failed = config_verifying = false;
        expected_gps = {};
        expected_filters.clear();
        // The mode is set before the command goes out, because the handlers ignore a reply that
        // arrives while it is still 0.
        config_mode = 1;
        config_started = ns_of(now());
        received_blocks.clear();
    }
    progress.text = qm_gui_tr(qm_gui_txt::upload_config, language());
    progress.fraction = 0.0f;
    progress.open = true;
    progress.centre_request = true;
    if (!send_config_command(2)) {
        std::lock_guard<std::mutex> lk(config_lock);
        // Marks the transfer as finished and failed, so the service closes the progress window and
        // resets the state.
        config_done = config_failed = true;
    }
}

// Validates the settings, builds the blocks and the values expected back, then hands the writing
// to a worker thread. The checks come first, so a refused download leaves the transfer state
// untouched.
void ui_logger::start_config_download() {
    if (config_busy()) return;
    if (!session_open()) {
        show_message(qm_gui_txt::device_handle_is_invalid);
        return;
    }
    switch (check_download(api->can_channels, wakeup_delay_ms)) {
    case download_refusal::wakeup_delay: show_message(qm_gui_txt::wakeup_delay_over_30s); return;
    case download_refusal::filter_range: show_message(qm_gui_txt::filter_exceeds_frame_type); return;
    case download_refusal::none: break;
    }
    std::vector<filter_bytes> filters;
    for (const can_channel_config& c : api->can_channels) filters.push_back(filter_block_of(c));

    // Joins a worker that may be left over; assigning to a std::thread that is still joinable
    // would end the program.
    stop_config_transfer();

    config_settings s;
    s.disk_index = disk_index;
    s.wakeup_delay_ms = wakeup_delay_ms;
    s.gps_record_enable = gps_record_enable;
    s.gps_rate_index = gps_rate_index;
    std::vector<dev_config_block> blocks = build_download_blocks(api->can_channels, api->lin_channels, s);
    {
        std::lock_guard<std::mutex> lk(config_lock);
        config_count = 0;
        config_done = config_failed = config_verifying = false;
        config_mode = 2;
        config_started = ns_of(now());
        expected_gps = gps_payload(s.gps_record_enable, s.gps_rate_index);
        expected_filters = std::move(filters);
        // Read before the lambda below moves the blocks away.
        config_expected = blocks.size();
        received_blocks.clear();
    }
    progress.text = qm_gui_tr(qm_gui_txt::download_config, language());
    progress.fraction = 0.0f;
    progress.open = true;
    progress.centre_request = true;
    config_stop = false;
    config_thread =
        std::thread([this, b = std::move(blocks)]() mutable { config_download_worker(std::move(b)); });
}

// Clears the device, announces the block count, writes the blocks and then requests a read-back.
// It ends after that request; the event handlers and the service complete the transfer.
void ui_logger::config_download_worker(std::vector<dev_config_block> blocks) {
    // The session stays open while this thread lives: closing it joins the thread first.
    const auto usable = [this] { return api && api->opened && api->handle != 0 && !config_stop; };
    const uint64_t h = usable() ? api->handle : 0;
    // Pauses in short slices so that a stop request is not kept waiting.
    const auto pause = [this](int ms) {
        // A pause of 100 ms runs as twenty slices of 5, so a stop is noticed within about one
        // slice.
        for (int waited = 0; waited < ms && !config_stop; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, ms - waited)));
    };
    const auto command = [&](uint8_t code, uint16_t count) {
        dev_config_command c;
        std::memset(&c, 0, sizeof c);
        c.command = code;
        c.block_count = count;
        return qmdev_api_dev_config_cmd(h, &c) == 0;
    };

    bool failed = !usable() || !command(0, 0);
    if (!failed) pause(100);
    // The count field has 16 bits; without the cap 65537 blocks would be announced as 1.
    const uint16_t announced = static_cast<uint16_t>(std::min<size_t>(blocks.size(), 0xFFFF));
    if (!failed) failed = !usable() || !command(1, announced);
    uint64_t written = 0;
    for (size_t i = 0; !failed && i < blocks.size(); ++i) {
        if (!usable() || qmdev_api_dev_config_write_async(h, &blocks[i]) != 0) {
            failed = true;
            break;
        }
        {
            std::lock_guard<std::mutex> lk(config_lock);
            ++written;
            if (config_mode == 2) config_count = written;
        }
        // The pacing counts against the transfer limit: 100 blocks spend at least 3 s of the 5 s
        // here.
        pause(30);
    }
    {
        std::lock_guard<std::mutex> lk(config_lock);
        if (config_mode != 2 || config_stop || config_done) return;  // done: refused or too slow
        config_count = written;
        if (failed || written < blocks.size()) {
            log_line("device config download failed after " + std::to_string(written) + " blocks");
            config_done = config_failed = true;
            return;
        }
        config_failed = false;
        // Set before the read-back is requested, since the handlers drop its reply and blocks
        // while this is false. The counters restart at 0 because they now count received blocks.
        config_verifying = true;
        config_expected = config_count = 0;
        received_blocks.clear();
    }
    if (usable() && command(2, 0)) return;
    std::lock_guard<std::mutex> lk(config_lock);
    if (config_mode == 2) config_done = config_failed = true;
}

void ui_logger::on_config_command_event(const void* data, size_t length) {
    if (!data || length < sizeof(dev_config_reply)) return;
    dev_config_reply r;
    // Copied out rather than cast, so the data needs no particular alignment.
    std::memcpy(&r, data, sizeof r);
    std::lock_guard<std::mutex> lk(config_lock);
    if (config_done) return;
    // A download whose clear or start the device refused has failed, whatever it reads back.
    if (config_mode == 2 && r.command <= 1 && r.error != 0) {
        config_done = config_failed = true;
        return;
    }
    // From here on only the reply to the read command matters; it tells how many blocks will
    // follow.
    if (r.command != 2) return;
    if (!(config_mode == 1 || (config_mode == 2 && config_verifying))) return;
    config_expected = r.block_count;
    config_count = 0;
    received_blocks.clear();
    if (r.error != 0) {
        config_done = config_failed = true;
    } else {
        // With no blocks to wait for, the transfer is finished at once and the service judges the
        // empty result.
        config_done = r.block_count == 0;
    }
}

void ui_logger::on_config_block_event(const void* data, size_t length) {
    if (!data || length < sizeof(dev_config_block)) return;
    std::lock_guard<std::mutex> lk(config_lock);
    // An expected count of 0 means the reply has not come yet, so blocks ahead of it are dropped,
    // as are those after the last one.
    if (config_done || config_expected == 0) return;
    if (!(config_mode == 1 || (config_mode == 2 && config_verifying))) return;
    dev_config_block b;
    std::memcpy(&b, data, sizeof b);
    received_blocks.push_back(b);
    // With 3 blocks expected, the third one finishes the transfer.
    if (++config_count >= config_expected) config_done = true;
}

// Runs once per frame: it applies the time limit, updates the progress bar and, when the transfer
// is done, checks and reports the result. It works on copies, so config_lock is not held during
// the checks.
void ui_logger::config_transfer_service() {
    int mode;
    uint64_t expected, count;
    bool done, failed, verifying;
    gps_bytes gps_ref;
    std::vector<filter_bytes> filter_ref;
    std::vector<dev_config_block> blocks;
    {
        std::lock_guard<std::mutex> lk(config_lock);
        if (config_mode != 0 && !config_done && ns_of(now()) - config_started > transfer_limit_ns) {
            log_line("device config transfer timed out");
            config_done = config_failed = true;
        }
        mode = config_mode;
        expected = config_expected;
        count = config_count;
        done = config_done;
        failed = config_failed;
        verifying = config_verifying;
        // The blocks are copied only at the end, which spares the frames in between.
        if (done) {
            blocks = received_blocks;
            gps_ref = expected_gps;
            filter_ref = expected_filters;
        }
    }
    if (mode == 0) return;
    float fraction;
    // The bar stays full during the read-back, where the counters start again from 0.
    if (verifying) {
        fraction = 1.0f;
    } else if (expected != 0) {
        // With 3 of 12 blocks counted the bar stands at 0.25.
        fraction = static_cast<float>(std::min(expected, count)) / static_cast<float>(expected);
    } else {
        fraction = done ? 1.0f : 0.0f;
    }
    progress.fraction = std::clamp(fraction, 0.0f, 1.0f);
    if (!done) return;

    // Must run without config_lock: the worker takes that lock on its way out, and joining it
    // while holding the lock would deadlock.
    stop_config_transfer();

    bool gps_ok = false, filters_ok = false;
    // An upload builds its records aside: they replace the user's only when every check passed.
    std::vector<can_channel_config> uploaded_can;
    std::vector<lin_channel_config> uploaded_lin;
    std::optional<gps_setting> uploaded_gps;
    if (mode == 1 && !failed && api) {
        rebuild_records_from_blocks(blocks, uploaded_can, uploaded_lin);
        // An upload has no values known beforehand, so its filters are compared with those derived
        // from the records just rebuilt. A download uses the ones saved when it started.
        filter_ref.clear();
        for (const can_channel_config& c : uploaded_can) filter_ref.push_back(filter_block_of(c));
    }
    if (!failed) {
        if (mode == 1) {
            uploaded_gps = read_gps_block(blocks);
            gps_ok = uploaded_gps.has_value() && api;
        } else {
            gps_ok = gps_matches(blocks, gps_ref);
        }
        filters_ok = filters_match(received_filters(blocks), filter_ref);
    }
    const bool success = !failed && gps_ok && filters_ok;
    // Success in mode 1 implies that api is set and uploaded_gps holds a value, which the lines
    // below rely on.
    if (mode == 1 && success) {
        api->can_channels = std::move(uploaded_can);
        api->lin_channels = std::move(uploaded_lin);
        gps_record_enable = uploaded_gps->enable;
        gps_rate_index = uploaded_gps->rate_index;
    }
    progress.fraction = 1.0f;
    progress.open = false;

    const qm_gui_language lang = language();
    log_line(std::string("device config ") + (mode == 1 ? "upload" : "download") +
             (success ? " completed" : " failed") + ": blocks=" + std::to_string(blocks.size()) +
             ", gps_ok=" + std::to_string(gps_ok) + ", filters_ok=" + std::to_string(filters_ok));
    message.show(
        std::string(qm_gui_tr(mode == 1 ? qm_gui_txt::upload_config : qm_gui_txt::download_config, lang)) +
        " " +
        qm_gui_tr_lower(success ? qm_gui_txt::completed : qm_gui_txt::failed_to_send_config_command, lang));
    // Comes last, since setting the mode to 0 lets a new transfer start.
    reset_config_transfer();
}

// Raises the flag before joining, so the worker cuts its pauses short. It is lowered again for the
// next worker. With no thread to join, only the flag is cleared.
void ui_logger::stop_config_transfer() {
    if (config_thread.joinable()) {
        config_stop = true;
        config_thread.join();
    }
    config_stop = false;
}

// Returns the shared state to idle but does not stop the worker, so the service calls
// stop_config_transfer first.
void ui_logger::reset_config_transfer() {
    std::lock_guard<std::mutex> lk(config_lock);
    // A transfer cut short (the session closed) takes its progress window with it.
    if (config_mode != 0) progress.open = false;
    config_mode = 0;
    config_expected = config_count = 0;
    config_done = config_failed = config_verifying = false;
    config_started = 0;
    expected_gps = {};
    expected_filters.clear();
    received_blocks.clear();
}

}  // namespace qm_logger
