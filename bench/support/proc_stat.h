#pragma once
// Processor time and resource use of processes, read from /proc (benchmarks only).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qm_os/process.h"

namespace bench_proc {

// utime + stime from a stat file of /proc, in seconds; negative when it cannot be read.
inline double stat_cpu_seconds(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(text.substr(paren + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    static const double ticks = 100.0;  // USER_HZ on Linux
    return static_cast<double>(utime + stime) / ticks;
}

// The same for a whole process.
inline double proc_cpu_seconds(int pid) { return stat_cpu_seconds("/proc/" + std::to_string(pid) + "/stat"); }

// The same for the first thread of process `pid` with the name `name`.
inline double thread_cpu_seconds(int pid, const std::string& name) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (std::filesystem::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream comm(it->path() / "comm");
        std::string n;
        if (std::getline(comm, n) && n == name) return stat_cpu_seconds((it->path() / "stat").string());
    }
    return -1;
}

// What a process holds: resident memory, open descriptors, threads; -1 where unreadable.
struct usage {
    long long resident_kb = 0;
    long long descriptors = 0;
    long long threads = 0;
};

// The usage of process `pid`, or of this process for 0.
inline usage process_usage(int pid) {
    const std::string dir = "/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid));
    usage u{-1, -1, -1};
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.resident_kb = std::atoll(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) u.threads = std::atoll(line.c_str() + 8);
    }
    std::error_code ec;
    long long n = 0;
    for (std::filesystem::directory_iterator it(dir + "/fd", ec), end; !ec && it != end; it.increment(ec))
        ++n;
    if (!ec) u.descriptors = n - (pid == 0 ? 1 : 0);  // this listing holds one of them itself
    return u;
}

// Name and parent of a process from /proc/<pid>/stat; false when it cannot be read.
inline bool proc_name_and_parent(int pid, std::string* name, int* parent) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    *name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    return static_cast<bool>(rest >> state >> *parent);
}

// The X server of $DISPLAY: the X lock file names it; scripts/with-display's Xvfb has none and
// is this program's sibling. 0 when neither finds one.
inline int x_server_pid() {
    const char* d = std::getenv("DISPLAY");
    if (!d || *d != ':') return 0;
    const std::string number = std::string(d + 1).substr(0, std::string(d + 1).find('.'));
    std::ifstream lock("/tmp/.X" + number + "-lock");
    int pid = 0;
    if (lock >> pid && pid > 0) return pid;
    const int parent = qm_os::parent_process_id();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string name;
        int ppid = 0;
        if (proc_name_and_parent(std::stoi(id), &name, &ppid) && ppid == parent && name == "Xvfb")
            return std::stoi(id);
    }
    return 0;
}

}  // namespace bench_proc
