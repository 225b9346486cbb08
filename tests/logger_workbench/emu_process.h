#pragma once
// Runs qmdev-logger-emu (next to the test program) on a free loopback port with a trace file,
// and points the device library at it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace wb_test {

inline std::filesystem::path program_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A unique scratch directory, removed with the object.
struct temp_dir {
    std::filesystem::path path;
    explicit temp_dir(const std::string& tag) {
        std::string templ = (std::filesystem::temp_directory_path() / (tag + "_XXXXXX")).string();
        path = ::mkdtemp(templ.data());
    }
    ~temp_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// One line of the emulator's trace: "<micros> dev=<d> conn=<c> <text>".
struct trace_line {
    uint64_t micros = 0;
    int device = -1;
    uint64_t conn = 0;
    std::string text;
};

class emu_process {
public:
    emu_process(const std::filesystem::path& dir, std::vector<std::string> extra_args)
        : dir_(dir), trace_path_(dir / "emu.trace"), port_path_(dir / "emu.port") {
        std::vector<std::string> args{(program_dir() / "qmdev-logger-emu").string(),
                                      "--port", "0", "--port-file", port_path_.string(),
                                      "--trace", trace_path_.string(), "--quiet"};
        for (auto& a : extra_args) args.push_back(std::move(a));
        std::error_code ec;
        std::filesystem::remove(port_path_, ec);  // a previous run's port must not be read
        std::filesystem::remove(trace_path_, ec);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(port_path_);
            if (in >> port_ && port_ > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (port_ > 0) {
            const std::string ep = "127.0.0.1:" + std::to_string(port_);
            ::setenv("QMDEV_BASE_DEVICES", ep.c_str(), 1);
        }
    }
    ~emu_process() { stop(); }

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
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
    std::filesystem::path dir_;
    std::filesystem::path trace_path_;
    std::filesystem::path port_path_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace wb_test
