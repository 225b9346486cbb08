// The logger emulator (qmdev-logger-emu, beside the test program) as a child process on a free
// loopback port, with the trace of what it received.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "qm_os/paths.h"
#include "qm_os/process.h"

namespace qm_test {

inline std::filesystem::path program_dir() { return qm_os::executable_dir(); }

// One line of the emulator's trace: "<micros> dev=<d> conn=<c> <text>".
struct trace_line {
    uint64_t micros = 0;
    int device = -1;
    uint64_t conn = 0;
    std::string text;
};

class logger_emu {
public:
    // `args` are the emulator's options beyond the port ones. Its port file, and its trace when
    // `with_trace`, go to `dir`, or to a private directory when `dir` is empty.
    explicit logger_emu(std::vector<std::string> args, const std::filesystem::path& dir = {},
                        bool with_trace = false) {
        if (dir.empty()) own_dir_ = std::make_unique<temp_dir>("logger_emu");
        const std::filesystem::path d = dir.empty() ? own_dir_->path() : dir;
        const std::filesystem::path port_file = d / "emu.port";
        std::vector<std::string> argv_s = {(program_dir() / "qmdev-logger-emu").string(),
                                           "--port",
                                           "0",
                                           "--port-file",
                                           port_file.string(),
                                           "--quiet",
                                           "--exit-with-parent"};
        if (with_trace) {
            trace_path_ = d / "emu.trace";
            argv_s.insert(argv_s.end(), {"--trace", trace_path_.string()});
        }
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::error_code ec;
        std::filesystem::remove(port_file, ec);  // a previous run's port must not be read
        if (with_trace) std::filesystem::remove(trace_path_, ec);
        live_ = child_.start(argv_s);
        if (!live_) return;
        // The emulator renames a complete port file into place; a slow start only takes longer.
        eventually(
            [&] {
                if (child_.poll()) {
                    live_ = false;
                    return true;
                }
                const std::string text = read_text(port_file);
                if (text.empty() || text.back() != '\n') return false;
                port_ = std::atoi(text.c_str());
                return port_ > 0;
            },
            std::chrono::milliseconds(20000));
    }
    ~logger_emu() { stop(); }
    logger_emu(const logger_emu&) = delete;
    logger_emu& operator=(const logger_emu&) = delete;

    bool running() const { return live_ && port_ > 0; }
    int port() const { return port_; }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

    // As a crash would end it: the system closes its sockets.
    void kill_hard() {
        if (!live_) return;
        child_.kill();
        child_.wait();
        live_ = false;
    }

    void stop() {
        if (!live_) return;
        child_.terminate();
        child_.wait();
        live_ = false;
    }

    // Ends the emulator at once, as a crash or a pulled cable would: no goodbye to its peers.
    void kill() {
        if (!live_) return;
        child_.kill();
        child_.wait();
        live_ = false;
    }

    std::vector<trace_line> trace() const {
        std::vector<trace_line> out;
        std::ifstream in(trace_path_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            trace_line t;
            std::string dev, conn;
            if (!(ls >> t.micros >> dev >> conn)) continue;
            t.device = std::atoi(dev.c_str() + 4);
            t.conn = std::strtoull(conn.c_str() + 5, nullptr, 10);
            std::getline(ls >> std::ws, t.text);
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    std::unique_ptr<temp_dir> own_dir_;
    std::filesystem::path trace_path_;
    qm_os::child_process child_;
    bool live_ = false;
    int port_ = 0;
};

}  // namespace qm_test
