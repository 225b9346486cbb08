/*
 * Turns the command line into a filled qm_emu::options and holds the help text that describes it.
 * parse_options walks the arguments once with getopt_long and passes each value to small helpers
 * that convert and range-check it. List helpers build on split, and numeric ones end in to_u64.
 * The first bad value ends parsing with a message for the caller to print. Settings that depend on
 * more than one option, such as the partition types, are settled after the loop, so the order of
 * options does not matter for them.
 */
#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator.h"

namespace qm_emu {

namespace {

// Keeps empty items, so callers can reject them: "1,,2" gives three items and an empty string
// gives one empty item. The result therefore has at least one element.
std::vector<std::string> split(const std::string& s, char sep = ',') {
    std::vector<std::string> out;
    size_t pos = 0;
    // The <= lets a trailing separator produce a last empty item. For "1," the first pass pushes
    // "1" and sets pos to 2, equal to the size; the second pass pushes "" and sets pos to 3, which
    // ends the loop.
    while (pos <= s.size()) {
        size_t e = s.find(sep, pos);
        if (e == std::string::npos) e = s.size();
        out.push_back(s.substr(pos, e - pos));
        pos = e + 1;
    }
    return out;
}

// Accepts decimal, 0x hexadecimal and leading-0 octal, because strtoull runs with base 0; "010" is
// therefore 8. With suffixes on, one binary unit letter may follow: "32G" becomes 32 * 2^30 =
// 34359738368. On failure *v keeps its old value.
bool to_u64(const std::string& s, uint64_t* v, bool suffixes = false) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a valid number fail.
    errno = 0;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps the result into a large unsigned number, so "-1" has
    // to be turned away by looking at the text itself.
    if (errno || end == s.c_str() || s[0] == '-') return false;
    uint64_t mul = 1;
    if (suffixes && *end) {
        switch (*end) {
        case 'K':
        case 'k': mul = 1ull << 10; break;
        case 'M':
        case 'm': mul = 1ull << 20; break;
        case 'G':
        case 'g': mul = 1ull << 30; break;
        case 'T':
        case 't': mul = 1ull << 40; break;
        default: return false;
        }
        // Steps over the unit letter so that the check below sees whatever follows it; "32GB"
        // fails on the "B".
        ++end;
    }
    if (*end) return false;
    *v = x * mul;
    return true;
}

// Both bounds are inclusive and must not be negative: they are compared as uint64_t, where a
// negative lo would become a huge number and refuse ordinary values. The range check comes before
// the narrowing to int, and *v is untouched on failure.
bool to_int(const std::string& s, int lo, int hi, int* v) {
    uint64_t x;
    if (!to_u64(s, &x) || x < uint64_t(lo) || x > uint64_t(hi)) return false;
    *v = static_cast<int>(x);
    return true;
}

// Replaces the previous content of *out, so giving a list option twice keeps the last list. One
// bad item fails the whole list, including the empty item from "1,,2" or "". By then *out may hold
// the items before it, so callers must not use it after false.
bool int_list(const std::string& s, int lo, int hi, std::vector<int>* out) {
    out->clear();
    for (const auto& item : split(s)) {
        int v;
        if (!to_int(item, lo, hi, &v)) return false;
        out->push_back(v);
    }
    return !out->empty();
}

// Weights start at zero, so a kind that is not named is switched off and does not keep its
// default: "can=3,lin=1" leaves canfd, gps and eth at 0. A kind named twice takes the last value.
// *m is written only once the whole text has been accepted.
bool parse_mix(const std::string& s, traffic_mix* m) {
    traffic_mix r{0, 0, 0, 0, 0};
    for (const auto& item : split(s)) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        std::string k = item.substr(0, eq);
        int v;
        // The cap of 1000000 per weight keeps the sum of all five at 5000000 or less, well inside
        // a 32-bit int.
        if (!to_int(item.substr(eq + 1), 0, 1000000, &v)) return false;
        if (k == "can") r.can = v;
        else if (k == "canfd") r.canfd = v;
        else if (k == "lin") r.lin = v;
        else if (k == "gps") r.gps = v;
        else if (k == "eth") r.eth = v;
        else return false;
    }
    // "can=0" is well formed but would leave no kind of traffic to choose from.
    if (r.total() == 0) return false;
    *m = r;
    return true;
}

}  // namespace

// The ranges quoted here repeat the limits checked in parse_options, and the partition type
// default "1,0" repeats what is built at its end. Change both places together.
const char* usage_text() {
    return "usage: qmdev-logger-emu [options]\n"
           "  --bind ADDR             loopback address to serve on (127.0.0.0/8, default 127.0.0.1)\n"
           "  --port N                TCP session and UDP discovery port (default 47800, 0 = any free)\n"
           "  --port-file PATH        write the port in use to PATH once listening\n"
           "  --devices N             number of emulated loggers (1-16, default 1)\n"
           "  --name A[,B...]         device names (default \"QM Logger Emulator <n>\")\n"
           "  --identity HEX[,HEX...] 16 hex digits per device\n"
           "  --can-channels N[,...]  CAN channel count per device (default 4)\n"
           "  --lin-channels N[,...]  LIN channel count per device (default 2)\n"
           "  --device-type N         device type code (default 0x0501)\n"
           "  --disk-size SIZE        disk capacity, K/M/G/T suffixes allowed (default 32G)\n"
           "  --partitions N          partitions (1-8, default 2)\n"
           "  --partition-types LIST  data type per partition, 0-5 (default 1,0)\n"
           "  --partition-limit N     partition limit reported (0-8, default 4)\n"
           "  --files N               files per partition (default 3)\n"
           "  --frames N              frames per file (default 2000)\n"
           "  --mix can=W,canfd=W,lin=W,gps=W,eth=W   traffic weights (default 50,20,15,5,10)\n"
           "  --rate N                replay rate in frames/s, 0 = as fast as possible (default 0)\n"
           "  --seed N                seed of the generated content (default 1)\n"
           "  --gps-interval-ms N     live GPS period while idle, 0 = off (default 1000)\n"
           "  --trace PATH            log every received message with its time to PATH\n"
           "  --quiet                 no start-up line on stdout\n"
           "  --exit-with-parent      stop when the starting process ends (for test harnesses)\n"
           "  --max-connections N     sessions served at once; more are closed at once (default 32)\n"
           "fault switches:\n"
           "  --reject-export         answer every export start with an error\n"
           "  --stall-after N         stop sending a replay after N frames (until export stop)\n"
           "  --drop-after N          close the connection after N frames of a replay\n"
           "  --freeze-after N        after N frames of a replay, send and read nothing more (not\n"
           "                          even keep-alives) but keep the connection open for 30 s\n"
           "  --short-replay N        end a replay after N frames with a normal stop answer\n"
           "  --fail-command C[,...]  answer these logger command codes with an error (4: also the\n"
           "                          stop answer that ends a replay)\n"
           "  --fail-config C[,...]   answer these configuration commands with an error\n"
           "  --answer-delay-ms N     delay every answer by N ms\n"
           "  --open-delay-ms N       delay the answer to a session open by N ms\n"
           "  --malformed             send malformed messages among the real ones\n";
}

// Returns an empty string on success, "help" when usage was asked for, and otherwise an error
// message; main tells these apart by the text. Arguments are handled left to right, so a bad value
// before --help is reported as an error. After an error, o may already hold the options that came
// earlier.
std::string parse_options(int argc, char** argv, options& o) {
    enum {
        // Starting at 256 keeps these codes clear of character values, such as the '?' that
        // getopt_long returns for an argument it cannot handle.
        o_bind = 256,
        o_port,
        o_port_file,
        o_devices,
        o_name,
        o_identity,
        o_can,
        o_lin,
        o_type,
        o_disk,
        o_parts,
        o_ptypes,
        o_plimit,
        o_files,
        o_frames,
        o_mix,
        o_rate,
        o_seed,
        o_gps,
        o_trace,
        o_quiet,
        o_parent,
        o_maxconn,
        o_reject,
        o_stall,
        o_drop,
        o_freeze,
        o_short,
        o_failcmd,
        o_failcfg,
        o_delay,
        o_open_delay,
        o_malformed,
        o_help
    };
    static const option longopts[] = {
        {"bind", required_argument, nullptr, o_bind},
        {"port", required_argument, nullptr, o_port},
        {"port-file", required_argument, nullptr, o_port_file},
        {"devices", required_argument, nullptr, o_devices},
        {"name", required_argument, nullptr, o_name},
        {"identity", required_argument, nullptr, o_identity},
        {"can-channels", required_argument, nullptr, o_can},
        {"lin-channels", required_argument, nullptr, o_lin},
        {"device-type", required_argument, nullptr, o_type},
        {"disk-size", required_argument, nullptr, o_disk},
        {"partitions", required_argument, nullptr, o_parts},
        {"partition-types", required_argument, nullptr, o_ptypes},
        {"partition-limit", required_argument, nullptr, o_plimit},
        {"files", required_argument, nullptr, o_files},
        {"frames", required_argument, nullptr, o_frames},
        {"mix", required_argument, nullptr, o_mix},
        {"rate", required_argument, nullptr, o_rate},
        {"seed", required_argument, nullptr, o_seed},
        {"gps-interval-ms", required_argument, nullptr, o_gps},
        {"trace", required_argument, nullptr, o_trace},
        {"quiet", no_argument, nullptr, o_quiet},
        {"exit-with-parent", no_argument, nullptr, o_parent},
        {"max-connections", required_argument, nullptr, o_maxconn},
        {"reject-export", no_argument, nullptr, o_reject},
        {"stall-after", required_argument, nullptr, o_stall},
        {"drop-after", required_argument, nullptr, o_drop},
        {"freeze-after", required_argument, nullptr, o_freeze},
        {"short-replay", required_argument, nullptr, o_short},
        {"fail-command", required_argument, nullptr, o_failcmd},
        {"fail-config", required_argument, nullptr, o_failcfg},
        {"answer-delay-ms", required_argument, nullptr, o_delay},
        {"open-delay-ms", required_argument, nullptr, o_open_delay},
        {"malformed", no_argument, nullptr, o_malformed},
        {"help", no_argument, nullptr, o_help},
        {nullptr, 0, nullptr, 0},
    };
    // Remembers whether the list came from the user, since the default list can only be built once
    // the final partition count is known.
    bool types_given = false;
    // getopt_long keeps its position in this global, so it is reset to begin at the first
    // argument.
    optind = 1;
    // Stops getopt_long from printing its own messages; the caller reports the returned text
    // instead.
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, "", longopts, nullptr)) != -1) {
        // optarg is null for options declared with no_argument, and a std::string must not be
        // built from a null pointer.
        std::string a = optarg ? optarg : "";
        uint64_t u = 0;
        std::vector<int> list;
        switch (c) {
        case o_bind: o.bind = a; break;
        case o_port:
            if (!to_int(a, 0, 65535, &o.port)) return "bad --port";
            break;
        case o_port_file: o.port_file = a; break;
        case o_devices:
            if (!to_int(a, 1, 16, &o.devices)) return "bad --devices (1-16)";
            break;
        case o_name: o.names = split(a); break;
        case o_identity:
            o.identities = split(a);
            // Requires exactly 16 digits in either case, so a "0x" prefix fails, as does the empty
            // item left by a stray comma.
            for (const auto& id : o.identities)
                if (id.size() != 16 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return "bad --identity (16 hex digits each)";
            break;
        case o_can:
            if (!int_list(a, 0, 64, &o.can_channels)) return "bad --can-channels";
            break;
        case o_lin:
            if (!int_list(a, 0, 64, &o.lin_channels)) return "bad --lin-channels";
            break;
        case o_type:
            if (!to_int(a, 0, 65535, &o.device_type)) return "bad --device-type";
            break;
        case o_disk:
            // The one option that allows unit letters.
            if (!to_u64(a, &o.disk_size, true) || o.disk_size == 0) return "bad --disk-size";
            break;
        case o_parts:
            if (!to_int(a, 1, 8, &o.partitions)) return "bad --partitions (1-8)";
            break;
        case o_ptypes:
            if (!int_list(a, 0, 5, &o.partition_types)) return "bad --partition-types";
            types_given = true;
            break;
        case o_plimit:
            if (!to_int(a, 0, 8, &o.partition_limit)) return "bad --partition-limit";
            break;
        case o_files:
            if (!to_int(a, 0, 10000, &o.files)) return "bad --files";
            break;
        case o_frames:
            // Checked before narrowing to 32 bits; 4294967296 would otherwise turn into 0 frames.
            if (!to_u64(a, &u) || u > 0xFFFFFFFFull) return "bad --frames";
            o.frames = uint32_t(u);
            break;
        case o_mix:
            if (!parse_mix(a, &o.mix)) return "bad --mix";
            break;
        case o_rate:
            if (!to_u64(a, &o.rate)) return "bad --rate";
            break;
        case o_seed:
            if (!to_u64(a, &o.seed)) return "bad --seed";
            break;
        case o_gps:
            if (!to_int(a, 0, 3600000, &o.gps_interval_ms)) return "bad --gps-interval-ms";
            break;
        case o_trace: o.trace = a; break;
        case o_quiet: o.quiet = true; break;
        case o_parent: o.exit_with_parent = true; break;
        case o_maxconn:
            if (!to_int(a, 1, 1024, &o.max_connections)) return "bad --max-connections (1-1024)";
            break;
        case o_reject: o.reject_export = true; break;
        case o_stall:
            if (!to_u64(a, &u)) return "bad --stall-after";
            o.stall_after = int64_t(u);
            break;
        case o_drop:
            if (!to_u64(a, &u)) return "bad --drop-after";
            o.drop_after = int64_t(u);
            break;
        case o_freeze:
            if (!to_u64(a, &u)) return "bad --freeze-after";
            o.freeze_after = int64_t(u);
            break;
        case o_short:
            if (!to_u64(a, &u)) return "bad --short-replay";
            o.short_replay = int64_t(u);
            break;
        case o_failcmd:
            if (!int_list(a, 0, 255, &list)) return "bad --fail-command";
            // Adds to the codes already collected, so "--fail-command 4 --fail-command 7" fails
            // both, unlike the channel lists, where a repeated option replaces the earlier one.
            o.fail_commands.insert(list.begin(), list.end());
            break;
        case o_failcfg:
            if (!int_list(a, 0, 255, &list)) return "bad --fail-config";
            o.fail_config.insert(list.begin(), list.end());
            break;
        case o_delay:
            if (!to_int(a, 0, 600000, &o.answer_delay_ms)) return "bad --answer-delay-ms";
            break;
        case o_open_delay:
            if (!to_int(a, 0, 600000, &o.open_delay_ms)) return "bad --open-delay-ms";
            break;
        case o_malformed: o.malformed = true; break;
        case o_help: return "help";
        default:
            // Reached for unknown names and also for a missing or unwanted value. optind has
            // usually moved past the argument by then, so the one before it is named; the bounds
            // test keeps the index inside argv.
            return std::string("unknown option ") + (optind > 0 && optind <= argc ? argv[optind - 1] : "");
        }
    }
    if (optind < argc) return std::string("unexpected argument ") + argv[optind];
    // Runs after the loop because --partitions may stand anywhere: a count of 3 gives types 1,0,0.
    if (!types_given) {
        // One CAN partition, the rest without a type limit.
        o.partition_types.assign(o.partitions, 0);
        o.partition_types[0] = 1;
    }
    // Pads a short list with type 0: four partitions with "1,2" become 1,2,0,0. A list longer than
    // the partition count is left as given.
    if (int(o.partition_types.size()) < o.partitions) o.partition_types.resize(o.partitions, 0);
    return "";
}

}  // namespace qm_emu
