#pragma once
// Starts qmdev-logger-emu as a child process on a free loopback port and stops it again.
// Used by the integration tests and the benchmark.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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
        args.insert(args.begin(), {exe, "--port", "0", "--port-file", port_file, "--quiet", "--exit-with-parent"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 500; ++i) {
            std::ifstream f(port_file);
            if (f >> port_ && port_ > 0) return true;
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::string d = dir_;
            dir_.clear();
            remove_tree(d);
        }
    }

    int port() const { return port_; }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }
    const std::string& dir() const { return dir_; }

private:
    static void remove_tree(const std::string& d) {
        // The directory holds only files the emulator wrote (port file, traces).
        std::vector<std::string> names = {"port", "port.tmp", "trace.txt"};
        for (const auto& n : names) ::unlink((d + "/" + n).c_str());
        ::rmdir(d.c_str());
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_;
};

}  // namespace qm_emu_testing
