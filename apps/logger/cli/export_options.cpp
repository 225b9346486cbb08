/*
 * Turns the argument list into options or one error line, without printing or touching a device. A
 * strict number parser lies under the indices, address parts, ports and partitions, so they all
 * refuse signs, spaces and trailing text alike. Parsing goes from left to right and stops at the
 * first error or at a help option. The address and endpoint checks also serve the connection code.
 */
#include "export_options.h"

#include <charconv>

namespace qm_logger::cli {

namespace {

// The whole text must be the number: "12x" leaves ptr before end, "-1" and " 1" do not parse, and
// a value beyond 32 bits sets ec. The limit max is inclusive.
std::optional<uint32_t> parse_uint(const std::string& text, uint32_t max) {
    uint32_t v = 0;
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc{} || ptr != end || v > max) return std::nullopt;
    return v;
}

// File indices go up to the largest file count a partition reports.
constexpr uint32_t max_file_index = 65535;

}  // namespace

// "0,2,5-9" gives 0, 2, 5, 6, 7, 8, 9. Overlapping or repeated items merge in the set, and one bad
// item refuses the whole list.
std::optional<std::set<uint32_t>> parse_index_list(const std::string& text) {
    std::set<uint32_t> out;
    size_t pos = 0;
    // The test is <= so that an empty last item is looked at too: for "1," pos becomes 2, the size
    // of the text, and the empty item is refused. Empty text fails in the same way.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(pos, comma - pos);
        const size_t dash = item.find('-');
        if (dash == std::string::npos) {
            const auto v = parse_uint(item, max_file_index);
            if (!v) return std::nullopt;
            out.insert(*v);
        } else {
            // The split is at the first dash, so "1-2-3" fails on its second half "2-3", and "5-"
            // fails on an empty one.
            const auto a = parse_uint(item.substr(0, dash), max_file_index);
            const auto b = parse_uint(item.substr(dash + 1), max_file_index);
            if (!a || !b || *a > *b) return std::nullopt;
            // Both ends are at most 65535, which bounds the loop and keeps i from wrapping around.
            for (uint32_t i = *a; i <= *b; ++i) out.insert(i);
        }
        pos = comma + 1;
    }
    return out;
}

std::optional<uint32_t> parse_ipv4(const std::string& text) {
    uint32_t addr = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        // The fourth part takes all that is left, so a fifth part ends up inside it and fails as a
        // number.
        const size_t dot = part < 3 ? text.find('.', pos) : text.size();
        if (dot == std::string::npos) return std::nullopt;
        const std::string octet = text.substr(pos, dot - pos);
        // Refuses long zero-padded parts such as "0001". Shorter ones pass and are read as
        // decimal, so "010" is 10.
        if (octet.size() > 3) return std::nullopt;
        const auto v = parse_uint(octet, 255);
        if (!v) return std::nullopt;
        addr = addr << 8 | *v;
        pos = dot + 1;
    }
    return addr;
}

bool valid_endpoint(const std::string& text) {
    // Splits at the last colon; an earlier one stays in the address part and makes it fail.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    const auto port = parse_uint(text.substr(colon + 1), 65535);
    return parse_ipv4(text.substr(0, colon)) && port && *port > 0;
}

// An option given twice keeps its last value, except --device, which adds an endpoint each time.
// When error is set, the options may be half filled and must not be used.
parse_result parse_export_options(const std::vector<std::string>& args) {
    parse_result r;
    export_options& o = r.options;
    bool list = false, devices = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inline_value;
        if (name.rfind("--", 0) == 0) {
            // Only the first '=' separates, so "--out=a=b" names the folder "a=b". Arguments with
            // a single dash are not split, which makes "-h=1" an unknown option.
            const size_t eq = name.find('=');
            if (eq != std::string::npos) {
                inline_value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        const bool takes_value = name == "--device" || name == "--partition" || name == "--files" ||
                                 name == "--format" || name == "--out";
        const bool is_flag =
            name == "--list" || name == "--devices" || name == "--quiet" || name == "--help" || name == "-h";
        if (!takes_value && !is_flag) {
            r.error =
                name.rfind("-", 0) == 0 ? "unknown option " + name : "unexpected argument '" + name + "'";
            return r;
        }
        if (is_flag && inline_value) {
            r.error = name + " takes no value";
            return r;
        }
        std::string value;
        if (takes_value) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size()) {
                // The next argument is taken as it stands, even one that looks like an option:
                // "--out --quiet" names a folder "--quiet". Advancing i keeps it from being parsed
                // again.
                value = args[++i];
            } else {
                r.error = name + " needs a value";
                return r;
            }
        }
        if (name == "--device") {
            if (!valid_endpoint(value)) {
                r.error = "bad device '" + value + "' (expected ADDR:PORT, such as 127.0.0.1:47800)";
                return r;
            }
            o.devices.push_back(value);
        } else if (name == "--partition") {
            const auto v = parse_uint(value, 8);
            if (!v || *v < 1) {
                r.error = "bad partition '" + value + "' (expected 1 to 8)";
                return r;
            }
            o.partition = static_cast<int>(*v);
            o.partition_given = true;
        } else if (name == "--files") {
            if (value == "all") {
                // Undoes a list from an earlier --files, as no list means all files.
                o.files.reset();
            } else {
                o.files = parse_index_list(value);
                if (!o.files) {
                    r.error =
                        "bad file list '" + value + "' (expected all, or indices and ranges such as 0,2,5-9)";
                    return r;
                }
            }
        } else if (name == "--format") {
            if (value != "blf" && value != "asc") {
                r.error = "bad format '" + value + "' (expected blf or asc)";
                return r;
            }
            o.asc = value == "asc";
        } else if (name == "--out") {
            if (value.empty()) {
                r.error = "--out needs a folder";
                return r;
            }
            o.out_dir = value;
        } else if (name == "--list") {
            list = true;
        } else if (name == "--devices") {
            devices = true;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else {
            // Help returns at once, so later arguments are not checked, and an earlier --list has
            // no effect because the mode is set from it only after the loop.
            o.mode = command_mode::help;
            return r;
        }
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (list && devices) {
        r.error = "--list and --devices cannot be combined";
        return r;
    }
    if (list) o.mode = command_mode::list_files;
    if (devices) o.mode = command_mode::list_devices;
    return r;
}

// Limits and defaults are repeated here by hand, such as partitions 1 to 8 and the exit codes, so
// a change to the parser or the constants needs one here.
const char* usage_text() {
    return "usage: qmdev-export [--device ADDR:PORT]... [--partition N] [--files all|LIST]\n"
           "                    [--format blf|asc] [--out DIR] [--quiet]\n"
           "       qmdev-export [--device ADDR:PORT]... --list [--partition N]\n"
           "       qmdev-export [--device ADDR:PORT]... --devices\n"
           "\n"
           "Exports a data logger's stored files to BLF (with a .eth.pcap capture beside each\n"
           "file that holds Ethernet frames) or ASC, through the workbench's own export path.\n"
           "\n"
           "  --device ADDR:PORT  logger endpoint (repeatable; default: every logger a scan finds\n"
           "                      on the endpoints in QMDEV_BASE_DEVICES, else 127.0.0.1:47800)\n"
           "  --list              print each partition's files, tab-separated, under a header line\n"
           "  --devices           print the loggers found (identity, name, channel counts)\n"
           "  --partition N       partition as the workbench numbers them, 1 to 8 (default 1)\n"
           "  --files all|LIST    files by index as --list shows them: all (default), or indices\n"
           "                      and ranges such as 0,2,5-9\n"
           "  --format blf|asc    output format (default blf)\n"
           "  --out DIR           output folder, created if missing (default: the current one);\n"
           "                      existing files are never overwritten\n"
           "  --quiet             no progress and no summary (failures are still reported)\n"
           "  --help              this text\n"
           "\n"
           "exit codes: 0 every requested file exported complete, 1 a file failed, 2 usage error,\n"
           "            3 no logger found, 130 interrupted (Ctrl-C; the partial file is kept)\n";
}

}  // namespace qm_logger::cli
