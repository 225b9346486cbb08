// The command line of qmdev-export.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qm_logger::cli {

enum class command_mode { export_files, list_files, list_devices, help };

struct export_options {
    command_mode mode = command_mode::export_files;
    std::vector<std::string> devices;  // ADDR:PORT; empty: every configured endpoint
    int partition = 1;                 // as the workbench numbers them: 1 is "Partition 1"
    bool partition_given = false;
    std::optional<std::set<uint32_t>> files;  // list indices; none: all
    bool asc = false;
    std::string out_dir = ".";
    bool quiet = false;
};

// The options, or the one line that says what is wrong with them.
struct parse_result {
    export_options options;
    std::string error;  // empty when the command line is fine
};

parse_result parse_export_options(const std::vector<std::string>& args);

// "0,2,5-9" as a set of indices; nullopt when a part is no index or range.
std::optional<std::set<uint32_t>> parse_index_list(const std::string& text);

// An IPv4 address in dotted decimal, in host order; nullopt otherwise.
std::optional<uint32_t> parse_ipv4(const std::string& text);
// "ADDR:PORT" with a dotted IPv4 address and a port 1-65535.
bool valid_endpoint(const std::string& text);

const char* usage_text();

// Exit codes.
inline constexpr int exit_ok = 0;
inline constexpr int exit_file_failed = 1;
inline constexpr int exit_usage = 2;
inline constexpr int exit_no_device = 3;
inline constexpr int exit_interrupted = 130;

}  // namespace qm_logger::cli
