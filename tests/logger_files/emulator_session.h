// A real emulator process and a workbench with an open session on it, driven the way the
// GUI thread drives it every frame (the export and file-request services).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/time_text.h"
#include "logger_clock.h"
#include "logger_gen.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"
#include "support.h"
#include "../support/include/qm_test/logger_emu.h"  // by path, as in support.h
#include "ui_workbench.h"
#include "qm_os/environment.h"

namespace files_test {

using qm_test::program_dir;
inline std::filesystem::path exe_dir() { return program_dir(); }

// The emulator in a private directory, with the options every test here adds: live GPS runs
// as on a real logger (every 5 ms, much faster than one), so an export must keep it out.
class emulator : public qm_test::logger_emu {
public:
    explicit emulator(std::vector<std::string> args) : qm_test::logger_emu(with_defaults(std::move(args))) {}

private:
    static std::vector<std::string> with_defaults(std::vector<std::string> args) {
        args.insert(args.begin(), {"--gps-interval-ms", "5"});
        return args;
    }
};

using namespace qm_logger;

// Collects every diagnostic line while it lives.
class log_capture {
public:
    log_capture() {
        previous_ = set_log_sink([this](std::string_view line) {
            std::lock_guard<std::mutex> lk(m_);
            lines_.emplace_back(line);
        });
    }
    ~log_capture() { set_log_sink(previous_); }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lk(m_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lk(m_);
        lines_.clear();
    }
    size_t count(const std::string& text) {
        size_t n = 0;
        for (const auto& l : lines()) n += l.find(text) != std::string::npos;
        return n;
    }

private:
    std::mutex m_;
    std::vector<std::string> lines_;
    log_sink previous_;
};

class session {
public:
    // Scans the endpoints and opens the device whose name is `name` (the first one if empty).
    bool open(const std::vector<std::string>& endpoints, const std::string& name = "") {
        std::string list;
        for (const auto& e : endpoints) list += (list.empty() ? "" : ",") + e;
        qm_os::set_environment("QMDEV_BASE_DEVICES", list);
        wb = std::make_unique<ui_workbench>(nullptr);
        logger().clock = clock.function();
        create_config c = make_create_config("lo");
        if (qmdev_api_create(&c, &wb->api->handle, 0) != 0 || wb->api->handle == 0) return false;
        wb->api->scan();
        int index = 0;
        for (size_t i = 0; i < wb->api->devices.size(); ++i) {
            const char* n = wb->api->devices[i].ability.name;
            if (!name.empty() && n && name == n) index = static_cast<int>(i);
        }
        if (wb->api->devices.empty()) return false;
        wb->api->select_device(index);
        return wb->open_session() == 0 && status_known();
    }
    // Pumps until the logger's first status answer is in, as the panel has it before anyone can
    // press a button; on a loaded machine a search can finish before it.
    bool status_known(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        return pump_until([&] { return logger().device_activity() != activity_unknown; }, limit);
    }
    void close() {
        if (wb) wb->close_session();
    }

    ui_logger& logger() { return *wb->logger; }

    // One GUI frame's worth of service.
    void pump() {
        if (poll_status) logger().poll_runtime_status();
        wb->service();
    }
    bool pump_until(const std::function<bool()>& cond,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pump();
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        return false;
    }
    // Waits for the panel's popup to get a message and takes it.
    std::string next_message(std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
        pump_until([&] { return logger().message.open_request; }, limit);
        logger().message.open_request = false;
        std::string t = logger().message.text;
        logger().message.text.clear();
        return t;
    }

    bool search(int partition) {
        logger().partition_index = partition;
        logger().begin_file_request(0);
        return pump_until([&] {
            std::lock_guard<std::mutex> lk(logger().logger_lock);
            return logger().file_request_kind == 0;
        });
    }
    std::vector<file_entry> files() {
        std::lock_guard<std::mutex> lk(logger().logger_lock);
        return logger().file_list;
    }
    void select(const std::vector<int>& rows) {
        std::lock_guard<std::mutex> lk(logger().logger_lock);
        for (int r : rows) logger().file_list[static_cast<size_t>(r)].selected = 1;
    }
    // Export Start with the current selection; returns the message that ends it.
    std::string export_selected(int format, const std::filesystem::path& dir) {
        logger().export_format = format;
        logger().export_dir = dir.wstring();
        logger().start_selected_export();
        return next_message();
    }
    std::string tr(const qm_gui_text& t) { return qm_gui_tr(t, logger().language()); }
    // "Export Completed" with the folder the files went to.
    std::string completed_in(const std::filesystem::path& dir) {
        return tr(qm_gui_txt::export_completed) + "\n" + tr(qm_gui_txt::export_folder) + dir.string();
    }

    manual_steady_clock clock;
    std::unique_ptr<ui_workbench> wb;
    bool poll_status = true;  // as the Logger panel does while it is shown
};

// The generator settings every test emulator runs with unless it says otherwise.
struct emu_content {
    uint64_t seed = 7;
    uint32_t frames = 3000;
    uint16_t can_channels = 1;
    uint16_t lin_channels = 1;
    qm_emu::traffic_mix mix{};

    std::vector<std::string> args() const {
        return {
            "--seed",         std::to_string(seed),         "--frames",       std::to_string(frames),
            "--can-channels", std::to_string(can_channels), "--lin-channels", std::to_string(lin_channels)};
    }
    // The generator settings of the file the list shows with this creation time.
    qm_emu::file_recipe spec_of(const file_info& f, int files_per_partition = 16) const {
        qm_emu::file_recipe s;
        s.seed = seed;
        s.device = 0;
        s.frames = frames;
        s.mix = mix;
        s.can_channels = can_channels;
        s.lin_channels = lin_channels;
        for (int i = 0; i < files_per_partition; ++i) {
            if (qm_emu::initial_file_start_us(0, f.partition, i) == f.create_time_us) {
                s.key = qm_emu::initial_file_key(f.partition, i);
                s.start_us = f.create_time_us;
            }
        }
        return s;
    }
};

}  // namespace files_test
