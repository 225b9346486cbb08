#pragma once
// Starts qmdev-logger-emu as a child process on a free loopback port and stops it again.
// Used by the integration tests and the benchmark.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qm_os/process.h"

namespace qm_emu_testing {

class emu_process {
public:
    emu_process() = default;
    emu_process(const emu_process&) = delete;
    emu_process& operator=(const emu_process&) = delete;
    ~emu_process() { stop(); }

    // Starts the emulator with `args` (port options are added) and waits until it listens.
    bool start(const std::string& exe, std::vector<std::string> args) {
        char tmpl[] = "/tmp/qmdev-emu-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir_ = tmpl;
        const std::string port_file = dir_ + "/port";
        args.insert(args.begin(),
                    {exe, "--port", "0", "--port-file", port_file, "--quiet", "--exit-with-parent"});
        if (!child_.start(args)) return false;
        for (int i = 0; i < 500; ++i) {
            std::ifstream f(port_file);
            if (f >> port_ && port_ > 0) return true;
            if (child_.poll()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void stop() {
        if (child_.started() && !child_.poll()) {
            child_.terminate();
            if (!child_.wait_for(std::chrono::milliseconds(3000))) {
                child_.kill();
                child_.wait();
            }
        }
        child_ = qm_os::child_process();
        if (!dir_.empty()) {
            std::string d = dir_;
            dir_.clear();
            remove_tree(d);
        }
    }

    // Ends the emulator at once, as a crash would: its sockets are closed by the system.
    void kill_hard() {
        if (!child_.started() || child_.poll()) return;
        child_.kill();
        child_.wait();
    }

    int port() const { return port_; }
    int pid() const { return child_.id(); }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& dir() const { return dir_; }

private:
    static void remove_tree(const std::string& d) {
        // The directory holds only files the emulator wrote (port file, traces).
        std::error_code ec;
        for (const char* n : {"port", "port.tmp", "trace.txt"}) std::filesystem::remove(d + "/" + n, ec);
        std::filesystem::remove(d, ec);
    }

    qm_os::child_process child_;
    int port_ = 0;
    std::string dir_;
};

}  // namespace qm_emu_testing
