#pragma once
// Emulated loggers: their options, stored state and the per-connection protocol handling.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "logger_gen.h"
#include "qm_net/socket.h"
#include "qmdev_base.h"

namespace qm_emu {

struct options {
    std::string bind = "127.0.0.1";
    int port = 47800;  // 0: any free port
    std::string port_file;
    int devices = 1;
    std::vector<std::string> names;
    std::vector<std::string> identities;  // 16 hex digits each
    std::vector<int> can_channels{4};
    std::vector<int> lin_channels{2};
    int device_type = 0x0501;
    uint64_t disk_size = 32ull << 30;
    int partitions = 2;
    std::vector<int> partition_types{1, 0};
    int partition_limit = 4;
    int files = 3;
    uint32_t frames = 2000;
    traffic_mix mix;
    uint64_t rate = 0;  // frames per second, 0 = as fast as possible
    uint64_t seed = 1;
    int gps_interval_ms = 1000;  // live GPS while idle; 0 = off
    std::string trace;
    bool quiet = false;
    bool exit_with_parent = false;  // stop when the process that started us is gone
    // fault switches
    bool reject_export = false;
    int64_t stall_after = -1;
    int64_t drop_after = -1;
    int64_t freeze_after = -1;
    int64_t short_replay = -1;
    std::set<int> fail_commands;
    std::set<int> fail_config;
    int answer_delay_ms = 0;
    int open_delay_ms = 0;
    bool malformed = false;
    int max_connections = 32;
};

// Returns an empty string on success, else what was wrong with the arguments.
std::string parse_options(int argc, char** argv, options& o);
const char* usage_text();

struct emu_file {
    file_recipe recipe;
    uint8_t open_flag = 0;
};

struct emu_partition {
    uint64_t capacity = 0;
    uint8_t type = 0;
    uint64_t file_cut = 64ull << 20;
    std::vector<emu_file> files;
};

struct emu_device {
    // fixed at start
    int index = 0;
    std::string name;
    uint8_t identity[8] = {};
    uint16_t can_channels = 4;
    uint16_t lin_channels = 2;
    uint16_t type = 0;

    std::mutex mu;  // everything below
    uint64_t disk_total = 0;
    uint8_t disk_option = 0;
    uint8_t cycle_overwrite = 1;
    uint8_t partition_limit = 4;
    std::vector<emu_partition> parts;
    uint32_t next_key = 0x100000;
    int64_t clock_offset_us = 0;  // device clock minus host UTC
    bool recording = false;
    uint64_t record_start_ms = 0;
    uint64_t record_start_device_us = 0;  // creation time of the file the recording becomes
    uint64_t recorded_bytes = 0;          // grown by finished recordings
    bool disk_enabled = true;
    std::vector<dev_config_block> config_blocks;
    std::vector<std::vector<uint8_t>> can_config;  // last record per channel
    std::vector<std::vector<uint8_t>> lin_config;
};

class emulator {
public:
    explicit emulator(const options& o);
    ~emulator();
    // Binds, reports the port and serves until `stop` becomes true. Returns the exit code.
    int run(const std::atomic<bool>& stop);

    const options& opts() const { return o_; }
    emu_device* find_device(const uint8_t identity[8]);
    void trace(int device, uint64_t conn, const char* fmt, ...) __attribute__((format(gnu_printf, 4, 5)));
    uint64_t micros_since_start() const;

private:
    void build_devices();
    void answer_probe(qm_net::socket& udp, const uint8_t* data, size_t len, qm_net::endpoint from);
    void accept_connection(qm_net::socket& listener);

    options o_;
    std::vector<std::unique_ptr<emu_device>> devices_;
    std::mutex trace_mu_;
    FILE* trace_ = nullptr;
    uint64_t start_us_ = 0;
    std::atomic<uint64_t> next_conn_{1};
    std::atomic<int> live_connections_{0};
};

// Serves one accepted connection until it closes (runs on its own thread).
void serve_connection(emulator& emu, qm_net::socket sock, uint64_t conn_id);

// A fresh device's stored configuration: defaults for every channel, storage and GPS.
std::vector<dev_config_block> default_config_blocks(uint16_t can_channels, uint16_t lin_channels);

uint64_t host_utc_us();
uint64_t steady_ms();

}  // namespace qm_emu
