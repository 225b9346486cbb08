// The library driven against a real emulator process over loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <iterator>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "link_helper.h"
#include "logger_gen.h"
#include "qm_net/socket.h"
#include "qmdev_wire.h"
#include "qm_os/environment.h"

using namespace qm_link_testing;

namespace {

using ms = std::chrono::milliseconds;

// Every index below the count must answer all six queries, and index n, the first one past the
// end, must fail. The loopback interface serves as the known entry because its address and mask
// are fixed on Linux.
TEST(NetworkInterfaces, ListHoldsConnectedLoopbackAndRejectsBadIndices) {
    uint16_t n = 0;
    ASSERT_EQ(qmdev_api_get_netif_cnt(&n), 0);
    ASSERT_GT(n, 0);
    bool found = false;
    for (uint16_t i = 0; i < n; ++i) {
        const char *name = nullptr, *ip = nullptr, *mask = nullptr, *gw = nullptr, *mac = nullptr;
        uint8_t up = 0;
        ASSERT_EQ(qmdev_api_get_netif_name(i, &name), 0);
        ASSERT_EQ(qmdev_api_get_netif_ip(i, &ip), 0);
        ASSERT_EQ(qmdev_api_get_netif_mask(i, &mask), 0);
        ASSERT_EQ(qmdev_api_get_netif_gw(i, &gw), 0);
        ASSERT_EQ(qmdev_api_get_netif_mac(i, &mac), 0);
        ASSERT_EQ(qmdev_api_get_netif_connect_status(i, &up), 0);
        // Must come before the name is used: building a std::string from a null pointer is
        // undefined behaviour.
        ASSERT_TRUE(name && ip && mask && gw && mac);
        if (std::string(name) == "lo") {
            found = true;
            EXPECT_STREQ(ip, "127.0.0.1");
            EXPECT_STREQ(mask, "255.0.0.0");
            EXPECT_NE(up, 0);
        }
    }
    EXPECT_TRUE(found);
    const char* t = nullptr;
    uint8_t up;
    EXPECT_NE(qmdev_api_get_netif_name(n, &t), 0);
    EXPECT_NE(qmdev_api_get_netif_connect_status(n, &up), 0);
    EXPECT_NE(qmdev_api_get_netif_ip(0, nullptr), 0);
    EXPECT_NE(qmdev_api_get_netif_cnt(nullptr), 0);
}

// Zero means success throughout this interface. Closing a live handle may be repeated, even if it
// was not opened, whereas destroying it ends its life: a second destroy and any later close,
// command or scan on the old number must return an error.
TEST(Handles, CreateValidatesAndCloseDestroyAreSafeToRepeat) {
    create_config cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.version = QMDEV_CREATE_CONFIG_VERSION;
    std::memset(cfg.netif_name, 'x', sizeof cfg.netif_name);  // unterminated: must not be over-read
    uint64_t h = 0;
    EXPECT_NE(qmdev_api_create(nullptr, &h, 0), 0);
    EXPECT_NE(qmdev_api_create(&cfg, nullptr, 0), 0);
    create_config bad = cfg;
    // One field differs from the valid configuration, so the refusal can come from nothing but the
    // version.
    bad.version = 2;
    EXPECT_NE(qmdev_api_create(&bad, &h, 0), 0);
    ASSERT_EQ(qmdev_api_create(&cfg, &h, 0), 0);
    ASSERT_NE(h, 0u);
    logger_v1_request r = request(0);
    EXPECT_NE(qmdev_api_logger_v1_cmd_req(h, &r), 0);  // not open
    EXPECT_EQ(qmdev_api_close(h), 0);
    EXPECT_EQ(qmdev_api_close(h), 0);
    EXPECT_EQ(qmdev_api_destory(h), 0);
    EXPECT_NE(qmdev_api_destory(h), 0);
    EXPECT_NE(qmdev_api_close(h), 0);
    EXPECT_NE(qmdev_api_logger_v1_cmd_req(h, &r), 0);
    uint16_t n;
    EXPECT_NE(qmdev_api_scan(h, &n, 10, 1), 0);
}

// Three emulated loggers with different names, identities and channel counts, zero channels
// included, so a mix-up between devices or between CAN and LIN counts shows. The scan has to list
// them in the order they were configured.
TEST(Scan, FindsEveryLoggerWithNameIdentityAndChannelsAndStopsWhenAllAnswered) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--devices", "3", "--name", "Alpha,Beta,Gamma", "--identity",
                         "0102030405060708,1112131415161718,A1A2A3A4A5A6A7A8", "--can-channels", "4,0,16",
                         "--lin-channels", "2,6,0"},
                        false));
    uint16_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(qmdev_api_scan(f.handle, &n, 3000, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0,
              ms(2500));  // every endpoint answered: no wait for the limit
    ASSERT_EQ(n, 3);
    struct expect_t {
        const char* name;
        uint8_t id0;
        uint16_t can, lin;
    };
    const expect_t want[] = {{"Alpha", 0x01, 4, 2}, {"Beta", 0x11, 0, 6}, {"Gamma", 0xA1, 16, 0}};
    for (uint16_t i = 0; i < n; ++i) {
        device_info info{};
        device_ability ab{};
        ASSERT_EQ(qmdev_api_get_info(f.handle, i, &info), 0);
        // The ability is looked up by the type code taken from the device's info, not by scan
        // index, so the two calls must agree on that code for each device.
        ASSERT_EQ(qmdev_api_query_dev_ability(info.type_code, &ab), 0);
        EXPECT_EQ(info.identity[0], want[i].id0);
        // The configured identities count upwards, so the last byte is the first plus 7: 0xA1 + 7
        // = 0xA8 for the third device. Checking both ends catches a reversed or shifted copy.
        EXPECT_EQ(info.identity[7], want[i].id0 + 7);
        ASSERT_NE(ab.name, nullptr);
        EXPECT_STREQ(ab.name, want[i].name);
        EXPECT_EQ(ab.can_channel_count, want[i].can);
        EXPECT_EQ(ab.lin_channel_count, want[i].lin);
    }
    device_info info;
    // Valid indices are 0 to 2, so 3 is the first one out of range.
    EXPECT_NE(qmdev_api_get_info(f.handle, 3, &info), 0);

    // Each device opens by its own identity.
    ASSERT_EQ(qmdev_api_get_info(f.handle, 2, &info), 0);
    EXPECT_EQ(qmdev_api_open(f.handle, info.identity, 0, 12000), 0);
    EXPECT_NE(qmdev_api_open(f.handle, info.identity, 0, 12000), 0);  // already open
    EXPECT_EQ(qmdev_api_close(f.handle), 0);
    // An identity that no scanned device has must fail even though the handle is closed and could
    // open a device.
    uint8_t unknown[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_NE(qmdev_api_open(f.handle, unknown, 0, 12000), 0);
}

// "local_address:port" in the kernel's hex notation, for each UDP socket this process holds.
std::vector<std::string> udp_local_addresses_of_this_process() {
    // The link of a socket descriptor names its inode. That number connects this process's
    // descriptors with the rows of /proc/net/udp, a table that also lists sockets of other
    // processes.
    std::set<std::string> inodes;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // "socket:[12345]" has 14 characters; skipping 8 and taking 14 - 9 = 5 leaves "12345". The
        // error code matters because a descriptor, such as the one used for listing the directory,
        // can be gone by the time its link is read.
        if (!ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<std::string> out;
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream in(line);
        // Columns of the table in order. The queue and timer pairs are joined by colons, so each
        // reads as one word and the inode is the tenth.
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        in >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (inodes.count(inode)) out.push_back(local);
    }
    return out;
}

// The endpoint list mixes a working emulator, a port that stays silent and an entry that is no
// address. The scan must still succeed, count one device and take about its 400 ms limit, since
// the silent port might yet answer.
TEST(Scan, SilentEndpointCostsTheTimeOutButOthersStillCount) {
    session_fixture f;
    ASSERT_TRUE(f.start({}, false));
    // A bound UDP port that never answers.
    qm_net::socket quiet = qm_net::socket::open_udp();
    // Port 0 lets the kernel choose a free port. local_endpoint then reads the chosen number back
    // into a, where the environment string picks it up.
    qm_net::endpoint a{qm_net::loopback_address, 0};
    ASSERT_TRUE(quiet.bind(a));
    ASSERT_TRUE(quiet.local_endpoint(&a));
    std::string env = f.emu.endpoint() + ",127.0.0.1:" + std::to_string(a.port) + ",not-an-address:1";
    qm_os::set_environment("QMDEV_BASE_DEVICES", env);
    uint16_t n = 0;
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> scanning{true};
    // The scan blocks until its limit, so it runs on its own thread while this one samples the
    // socket table. The flag is cleared after the scan returns and ends the sampling loop.
    std::thread scan([&] {
        EXPECT_EQ(qmdev_api_scan(f.handle, &n, 400, 1), 0);
        scanning = false;
    });
    // While it waits for the silent endpoint, every UDP socket of this process is bound to a
    // loopback address: the scan never listens on all addresses.
    size_t seen = 0;
    while (scanning) {
        for (const std::string& local : udp_local_addresses_of_this_process()) {
            // The first eight hex digits are the IPv4 address. All zeros means a socket bound to
            // every interface.
            EXPECT_NE(local.substr(0, 8), "00000000") << local;
            ++seen;
        }
        std::this_thread::sleep_for(ms(20));
    }
    scan.join();
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(n, 1);
    // The lower bound sits 50 ms under the limit to allow for timer tolerance. Together with the
    // upper bound it shows that the scan waited once for the silent endpoint and did not go far
    // beyond that.
    EXPECT_GE(took, ms(350));
    EXPECT_LT(took, ms(2000));
}

// The steps depend on each other. Partition 0 starts with 3 files, the recording adds a fourth,
// the deletions count down from 4 and the format replaces the layout, so moving a step changes the
// numbers expected after it.
TEST(Commands, EveryLoggerCommandIsAnswered) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--files", "3", "--frames", "500", "--partitions", "2"}));

    auto disk = f.ask(request(QMDEV_LOGGER_DISK_INFO));
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0].err, 0);
    disk_info di;
    std::memcpy(&di, disk[0].payload, sizeof di);
    EXPECT_EQ(di.partition_count, 2);
    EXPECT_EQ(di.partitions[0].file_count, 3);
    EXPECT_EQ(di.partitions[0].data_type, 1);
    EXPECT_EQ(di.total_capacity, 32ull << 30);

    // One answer per file is expected, in index order. The partition number and start time in each
    // record tie it to partition 1, so files of the other partition cannot pass unnoticed.
    auto files = f.ask(request(QMDEV_LOGGER_FILE_INFO, 0, 1), 3);
    ASSERT_EQ(files.size(), 3u);
    for (uint16_t i = 0; i < 3; ++i) {
        file_info fi;
        std::memcpy(&fi, files[i].payload, sizeof fi);
        EXPECT_EQ(fi.partition, 1);
        EXPECT_EQ(fi.file_index, i);
        EXPECT_EQ(fi.message_count, 500u);
        EXPECT_EQ(fi.create_time_us, qm_emu::initial_file_start_us(0, 1, i));
    }
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_FILE_INFO, 0, 7))[0].err, 1);  // no such partition

    // Clock: set through the common service, read back through command 8.
    common_service_request cs;
    std::memset(&cs, 0, sizeof cs);
    cs.service = QMDEV_COMMON_SERVICE_SET_CLOCK;
    // The date packs year, month and day as year << 16 | month << 8 | day, and the time packs
    // hour, minute and second the same way. The clock answer uses another layout: single bytes
    // from the seconds upwards, with the year as a little-endian pair at 6 and 7.
    cs.date = 2031u << 16 | 7u << 8 | 14u;
    cs.time = 9u << 16 | 26u << 8 | 53u;
    ASSERT_EQ(qmdev_api_common_service_cmd_async(f.handle, &cs), 0);
    auto clk = f.ask(request(QMDEV_LOGGER_CLOCK_QUERY));
    ASSERT_EQ(clk.size(), 1u);
    const uint8_t* c = clk[0].payload;
    EXPECT_EQ(c[6] | c[7] << 8, 2031);
    EXPECT_EQ(c[5], 7);
    EXPECT_EQ(c[3], 14);
    EXPECT_EQ(c[2], 9);
    // Seconds within the hour, less the 26 * 60 + 53 = 1613 that were set. Even 30 seconds later
    // the clock reads 09:27:23, so the hour and date checks above cannot be upset by a rollover.
    const int since_set = c[1] * 60 + c[0] - (26 * 60 + 53);  // the device clock runs on from the set time
    EXPECT_GE(since_set, 0);
    EXPECT_LE(since_set, 30);

    // Recording: the runtime state's elapsed time and used space grow.
    auto status = [&] {
        runtime_status rs;
        auto a = f.ask(request(QMDEV_LOGGER_RUNTIME_STATUS));
        // A missing answer is reported here, and at(0) then throws instead of letting memcpy read
        // from an empty vector.
        EXPECT_EQ(a.size(), 1u);
        std::memcpy(&rs, a.at(0).payload, sizeof rs);
        return rs;
    };
    runtime_status idle = status();
    EXPECT_EQ(idle.state, 0);
    EXPECT_EQ(idle.logger_ready, 1);
    EXPECT_EQ(idle.total, idle.used + idle.free_bytes);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_RECORD_START, 0))[0].err, 0);
    // The pauses give the elapsed time and the used space something to grow by. Both samples are
    // taken before the stop, so they can be compared with each other.
    std::this_thread::sleep_for(ms(150));
    runtime_status r1 = status();
    std::this_thread::sleep_for(ms(150));
    runtime_status r2 = status();
    EXPECT_EQ(r1.state, 1);
    EXPECT_GT(r2.elapsed_ms, r1.elapsed_ms);
    EXPECT_GT(r2.used, r1.used);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_RECORD_STOP, 0))[0].err, 0);
    EXPECT_EQ(status().state, 0);
    std::memcpy(&di, f.ask(request(QMDEV_LOGGER_DISK_INFO))[0].payload, sizeof di);
    EXPECT_EQ(di.partitions[0].file_count, 4);  // the recording became a file

    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_ENABLE_DISK, 0))[0].err, 0);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_EXPORT_STOP, 0, 0, 0))[0].err, 0);
    // An unknown command code must be answered with an error rather than ignored, or a caller
    // waiting for the answer would hang until its own time-out.
    EXPECT_EQ(f.ask(request(99))[0].err, 1);

    // Delete head 1, tail 1, then all of partition 0 (4 files).
    struct del_case {
        uint8_t mode;
        uint32_t count;
        uint8_t err;
        uint16_t left;
    };
    // From 4 files the rows leave 3, 2, 2 and 0. Mode 4 is no valid mode: it must report an error
    // and delete nothing. Mode 3 clears the partition although its count is 0.
    const del_case dels[] = {{1, 1, 0, 3}, {2, 1, 0, 2}, {4, 1, 1, 2}, {3, 0, 0, 0}};
    for (const auto& d : dels) {
        EXPECT_EQ(f.ask(request(QMDEV_LOGGER_FILE_DELETE, 0, d.mode, d.count))[0].err, d.err) << int(d.mode);
        std::memcpy(&di, f.ask(request(QMDEV_LOGGER_DISK_INFO))[0].payload, sizeof di);
        EXPECT_EQ(di.partitions[0].file_count, d.left) << int(d.mode);
    }

    // Format with a layout: three partitions; a layout above the limit is refused.
    logger_v1_request fmt = request(QMDEV_LOGGER_FORMAT);
    // The layout travels inside the request's argument bytes. Giving the partitions data types 0,
    // 1 and 2 makes it visible whether each entry was applied to its own partition.
    disk_info layout{};
    layout.partition_count = 3;
    for (int i = 0; i < 3; ++i) {
        layout.partitions[i].capacity = 1ull << 30;
        layout.partitions[i].data_type = uint8_t(i);
    }
    std::memcpy(fmt.args, &layout, sizeof layout);
    EXPECT_EQ(f.ask(fmt)[0].err, 0);
    std::memcpy(&di, f.ask(request(QMDEV_LOGGER_DISK_INFO))[0].payload, sizeof di);
    EXPECT_EQ(di.partition_count, 3);
    EXPECT_EQ(di.partitions[2].data_type, 2);
    EXPECT_EQ(di.partitions[1].file_count, 0);
    layout.partition_count = 5;  // limit is 4
    std::memcpy(fmt.args, &layout, sizeof layout);
    EXPECT_EQ(f.ask(fmt)[0].err, 1);
}

// Compares what the library delivered with what the generator says the file holds.
void expect_exact_replay(const std::vector<event>& ev, const qm_emu::file_recipe& recipe) {
    // No recorded traffic is needed: the generator rebuilds the file from the recipe, and the
    // delivered events must equal its output frame by frame. The comparison is positional, so one
    // lost or swapped frame fails at its index.
    qm_emu::frame_generator gen(recipe);
    qm_emu::gen_frame want;
    size_t i = 0;
    // Ends at the first logger answer or at the end of the list, so it serves both a complete
    // replay with its stop answer and a stalled one without. An answer in the middle would end the
    // loop early and show up below as missing frames.
    for (; i < ev.size() && ev[i].kind != QMDEV_EVENT_LOGGER_V1; ++i) {
        const event& e = ev[i];
        // A failed ASSERT returns from this helper alone; the calling test carries on. Here that
        // skips the remaining frames and the final check, so one mismatch does not set off
        // thousands of messages.
        ASSERT_TRUE(gen.next(want)) << "extra frame at " << i;
        switch (want.kind) {
        case 1:
            ASSERT_EQ(e.kind, uint32_t(QMDEV_EVENT_CAN)) << i;
            ASSERT_EQ(e.bytes.size(), sizeof(can_frame_record));
            ASSERT_EQ(std::memcmp(e.bytes.data(), &want.can, sizeof want.can), 0) << i;
            break;
        case 2:
            ASSERT_EQ(e.kind, uint32_t(QMDEV_EVENT_LIN)) << i;
            ASSERT_EQ(e.bytes.size(), sizeof(lin_frame_record));
            ASSERT_EQ(std::memcmp(e.bytes.data(), &want.lin, sizeof want.lin), 0) << i;
            break;
        case 3:
            ASSERT_EQ(e.kind, uint32_t(QMDEV_EVENT_QMMSG)) << i;
            ASSERT_EQ(e.id, QMDEV_GPS_QMMSG_ID);
            ASSERT_EQ(e.bytes.size(), 40u);
            ASSERT_EQ(std::memcmp(e.bytes.data(), &want.gps, 40), 0) << i;
            break;
        default:
            ASSERT_EQ(e.kind, uint32_t(QMDEV_EVENT_ETH)) << i;
            // The event's fields are compared one by one and the payload separately, because the
            // frame's data is reached through a pointer and a comparison of the whole struct would
            // compare addresses.
            ASSERT_EQ(e.eth.length, want.eth.length);
            ASSERT_EQ(e.eth.timestamp, want.eth.timestamp);
            ASSERT_EQ(e.eth.sequence, want.eth.sequence);
            ASSERT_EQ(std::memcmp(e.bytes.data(), want.eth.data, want.eth.length), 0) << i;
            break;
        }
    }
    // The generator must be exhausted as well. Without this check a replay that broke off early
    // would pass.
    EXPECT_FALSE(gen.next(want)) << "missing frames after " << i;
}

// Describes a file that the emulator holds from the start. Seed, mix, frame count and channel
// counts must match what the emulator was started with, because they decide the generated traffic;
// key and start time follow from the partition and file number.
qm_emu::file_recipe initial_spec(uint32_t partition, uint32_t file, uint32_t frames, uint64_t seed = 1,
                                 qm_emu::traffic_mix mix = {}) {
    qm_emu::file_recipe s;
    s.seed = seed;
    s.device = 0;
    s.key = qm_emu::initial_file_key(partition, file);
    s.frames = frames;
    s.mix = mix;
    s.can_channels = 4;
    s.lin_channels = 2;
    s.start_us = qm_emu::initial_file_start_us(0, partition, file);
    return s;
}

// Export start answer, every frame in order, then exactly one stop answer.
void run_exact_export(session_fixture& f, uint32_t partition, uint32_t file,
                      const qm_emu::file_recipe& recipe) {
    // Clearing first matters because the code below takes event 0 for the start answer; an event
    // left from an earlier step would be mistaken for it.
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, uint8_t(partition), file)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return answers(ev, QMDEV_LOGGER_EXPORT_STOP).size() == 1; },
        20000));
    std::vector<event> ev = f.rec.take();
    // Live GPS stays quiet during the replay; the start answer comes first.
    ASSERT_FALSE(ev.empty());
    ASSERT_EQ(ev[0].kind, uint32_t(QMDEV_EVENT_LOGGER_V1));
    logger_v1_response start{};
    // The answer can be shorter than the full response struct, so only the received bytes are
    // copied and the rest keeps the zeros from the initialiser.
    std::memcpy(&start, ev[0].bytes.data(), ev[0].bytes.size());
    EXPECT_EQ(start.code, QMDEV_LOGGER_EXPORT_START);
    EXPECT_EQ(start.err, 0);
    EXPECT_EQ(start.payload[1], partition);
    // The start answer repeats which file was chosen: the partition in payload byte 1 and the file
    // index, little-endian, in bytes 2 and 3.
    EXPECT_EQ(start.payload[2] | start.payload[3] << 8, int(file));
    // With the start answer gone, the list is frames followed by the stop answer, which is the
    // form expect_exact_replay needs.
    ev.erase(ev.begin());
    ASSERT_EQ(ev.back().kind, uint32_t(QMDEV_EVENT_LOGGER_V1));
    EXPECT_EQ(ev.back().bytes[0], QMDEV_LOGGER_EXPORT_STOP);
    EXPECT_EQ(ev.back().bytes[1], 0);
    expect_exact_replay(ev, recipe);
}

// Two exports run one after the other on a single connection, from different partitions and files.
// The seed 7 appears in the start options and again in the recipes, and both must stay equal or
// the frames will not match.
TEST(Export, ReplayDeliversExactlyTheFileInOrderThenTheStopAnswer) {
    session_fixture f;
    // About 7 MB per file: the replay crosses several of the library's receive chunks.
    ASSERT_TRUE(f.start({"--files", "2", "--frames", "60000", "--seed", "7", "--gps-interval-ms", "0"}));
    run_exact_export(f, 1, 1, initial_spec(1, 1, 60000, 7));
    // The next export on the same session works the same way.
    run_exact_export(f, 0, 0, initial_spec(0, 0, 60000, 7));
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 9))[0].err, 1);  // no such file
}

// What a callback gathers from a batch of events may wait for the batch's end: one follows
// every batch, the last one included, so nothing waits for a next event that may never come.
TEST(Export, EveryDeliveredBatchEndsWithABatchEndEvent) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--files", "1", "--frames", "60000", "--gps-interval-ms", "0"}));
    ASSERT_EQ(qmdev_api_batch_end_reg_event(f.handle, &f.rec, record_cb), 0);
    // A registration is identified by its context and callback together. Adding the same pair
    // twice is refused, and at the end of the test removing it twice is refused too.
    EXPECT_EQ(qmdev_api_batch_end_reg_event(f.handle, &f.rec, record_cb), QMDEV_ERR_EXISTS);
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    // The cheap test first: the condition is checked at every event.
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) {
            // Requires the newest event to be a batch end with the stop answer somewhere before
            // it. That proves the last batch was closed too, even though no further traffic
            // follows it.
            return !ev.empty() && ev.back().kind == QMDEV_EVENT_BATCH_END &&
                   !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty();
        },
        20000));
    const std::vector<event> ev = f.rec.take();
    size_t ends = 0, frames = 0;
    for (const event& e : ev) {
        if (e.kind != QMDEV_EVENT_BATCH_END) {
            // The comparison yields 0 or 1, so this counts everything except logger answers and
            // batch ends. The total must be exactly the 60000 frames of the file.
            frames += e.kind != QMDEV_EVENT_LOGGER_V1;
            continue;
        }
        ++ends;
        EXPECT_EQ(e.id, 0);
        EXPECT_TRUE(e.bytes.empty());
    }
    EXPECT_EQ(frames, 60000u);
    EXPECT_GE(ends, 2u);  // about 7 MB: several receive chunks
    ASSERT_EQ(qmdev_api_batch_end_unreg_event(f.handle, &f.rec, record_cb), 0);
    EXPECT_EQ(qmdev_api_batch_end_unreg_event(f.handle, &f.rec, record_cb), QMDEV_ERR_NOT_FOUND);
}

// At 20000 frames per second the file would take 50 seconds, so a stop answer within the wait can
// only come from the request. Exactly one answer may arrive and no event may follow it.
TEST(Export, StopOnRequestEndsTheReplayWithOneStopAnswer) {
    session_fixture f;
    ASSERT_TRUE(
        f.start({"--files", "1", "--frames", "1000000", "--rate", "20000", "--gps-interval-ms", "0"}));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return ev.size() > 100; }));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_STOP, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty(); }));
    size_t frames = f.rec.snapshot().size();
    // A replay that kept running would add some 4000 frames in this time, which the comparison
    // with the earlier count would catch.
    std::this_thread::sleep_for(ms(200));
    auto ev = f.rec.snapshot();
    EXPECT_EQ(ev.size(), frames);  // nothing after the stop answer
    EXPECT_EQ(answers(ev, QMDEV_LOGGER_EXPORT_STOP).size(), 1u);
    EXPECT_LT(frames, 1000000u);
}

// The emulator mixes bad messages into the traffic, and the comparison is still exact: nothing
// extra may appear and no real frame may be lost. The disk query afterwards shows that the
// connection is still usable.
TEST(Export, MalformedMessagesAmongTheRealOnesAreDropped) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--files", "1", "--frames", "30000", "--malformed", "--gps-interval-ms", "0"}));
    run_exact_export(f, 0, 0, initial_spec(0, 0, 30000));
    auto disk = f.ask(request(QMDEV_LOGGER_DISK_INFO));
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0].err, 0);
}

// Without any export running, fixes have to arrive by themselves. A second recorder on id 18
// proves that the registered id filters: it must stay empty while the fixture's recorder collects
// at least three fixes with id 17.
TEST(LiveGps, StreamsWhileIdleOnlyToFrameId17) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--gps-interval-ms", "50"}));
    recorder other;
    ASSERT_EQ(qmdev_api_reg_qmmsg_fdid_hw_receive_callback(f.handle, &other, 18, record_cb), 0);
    ASSERT_TRUE(
        f.rec.wait([](const std::vector<event>& ev) { return count_kind(ev, QMDEV_EVENT_QMMSG) >= 3; }));
    for (const auto& e : f.rec.snapshot()) {
        if (e.kind != QMDEV_EVENT_QMMSG) continue;
        EXPECT_EQ(e.id, 17);
        ASSERT_EQ(e.bytes.size(), 40u);
        gps_record g;
        std::memcpy(&g, e.bytes.data(), 40);
        EXPECT_EQ(g.ns, 'N');
        EXPECT_GT(g.satellites, 0);
    }
    EXPECT_TRUE(other.snapshot().empty());
    EXPECT_EQ(qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(f.handle, &other, 18, record_cb), 0);
    // The pair was removed by the line before, so a second removal has nothing to find and must
    // fail.
    EXPECT_NE(qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(f.handle, &other, 18, record_cb), 0);
}

// 6000 frames at 20000 per second last about 300 ms, in which a 1 ms fix interval would produce
// roughly 300 fixes. The replay is limited to CAN traffic, so a GPS event between the two answers
// can only be a live one.
TEST(LiveGps, PausesFromTheExportStartAnswerToTheStopAnswer) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--gps-interval-ms", "1", "--mix", "can=1", "--frames", "6000", "--rate", "20000"}));
    ASSERT_TRUE(
        f.rec.wait([](const std::vector<event>& ev) { return count_kind(ev, QMDEV_EVENT_QMMSG) >= 2; }));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty(); }));
    // Calling back() is allowed because the recorder already holds the stop answer from the wait
    // before and has not been cleared. A fix as newest event shows that live traffic has started
    // again.
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) {
        return ev.back().kind == QMDEV_EVENT_QMMSG && count_kind(ev, QMDEV_EVENT_CAN) == 6000;
    }));  // live fixes resume after the stop answer
    bool inside = false;
    size_t during = 0;
    for (const auto& e : f.rec.snapshot()) {
        // Set by the export start answer and reset by the next logger answer, which here is the
        // stop answer. The events are walked in arrival order, so the flag marks the replay.
        if (e.kind == QMDEV_EVENT_LOGGER_V1) inside = e.bytes[0] == QMDEV_LOGGER_EXPORT_START;
        if (inside && e.kind == QMDEV_EVENT_QMMSG) ++during;
    }
    EXPECT_EQ(during, 0u);
}

TEST(DeviceConfig, FreshDeviceHoldsDefaultsAndWrittenBlocksComeBack) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--can-channels", "3", "--lin-channels", "2"}));
    // Zeroes the whole command first, so reserved bytes do not go out with stack contents. The
    // block count matters for announcing a download and stays 0 for the other commands.
    auto send_cmd = [&](uint8_t cmd, uint16_t count = 0) {
        dev_config_command c;
        std::memset(&c, 0, sizeof c);
        c.command = cmd;
        c.block_count = count;
        return qmdev_api_dev_config_cmd(f.handle, &c);
    };
    // Asks the device for its stored blocks and returns them in arrival order. If the wait times
    // out, it still returns what came in, and the caller's check of the size reports the shortage.
    auto read_back = [&](uint16_t expect) {
        f.rec.clear();
        EXPECT_EQ(send_cmd(QMDEV_DEV_CONFIG_SEND_BACK), 0);
        f.rec.wait([&](const std::vector<event>& ev) {
            // One reply announces the number of blocks, and the blocks are separate events. Both
            // must be awaited, since the reply alone says nothing about whether the data has
            // arrived.
            return count_kind(ev, QMDEV_EVENT_DEV_CONFIG_CMD) == 1 &&
                   count_kind(ev, QMDEV_EVENT_DEV_CONFIG_DATA) >= expect;
        });
        auto ev = f.rec.take();
        std::vector<dev_config_block> blocks;
        for (const auto& e : ev) {
            if (e.kind == QMDEV_EVENT_DEV_CONFIG_CMD) {
                dev_config_reply r;
                EXPECT_EQ(e.bytes.size(), 4u);
                std::memcpy(&r, e.bytes.data(), 4);
                EXPECT_EQ(r.command, 2);
                EXPECT_EQ(r.error, 0);
                EXPECT_EQ(r.block_count, expect);
            } else if (e.kind == QMDEV_EVENT_DEV_CONFIG_DATA) {
                EXPECT_EQ(e.bytes.size(), sizeof(dev_config_block));
                dev_config_block b;
                std::memcpy(&b, e.bytes.data(), sizeof b);
                blocks.push_back(b);
            }
        }
        return blocks;
    };

    // 3 filters, 3 CAN controllers, 2 LIN, storage, GPS.
    auto fresh = read_back(10);
    // 3 + 3 + 2 + 1 + 1 = 10 blocks. The filters are at 0 to 2, CAN at 3 to 5, LIN at 6 and 7,
    // storage at 8 and GPS at 9, which is where the indices below come from.
    ASSERT_EQ(fresh.size(), 10u);
    // Kind 5 is used by the filters and by the storage block alike; the first payload byte, 15 or
    // 10, tells them apart.
    EXPECT_EQ(fresh[0].kind, 5);
    EXPECT_EQ(fresh[0].payload[0], 15);
    EXPECT_EQ(fresh[3].kind, 1);
    EXPECT_EQ(fresh[3].payload[2], 0);  // channel index at block offset 10
    // The payload is the CAN channel record itself: byte 2 is the channel and byte 4 begins the
    // arbitration timing {1, 63, 16, 15}, so byte 5 must read 63.
    EXPECT_EQ(fresh[3].payload[5], 63);
    EXPECT_EQ(fresh[6].kind, 2);
    EXPECT_EQ(fresh[8].kind, 5);
    EXPECT_EQ(fresh[8].payload[0], 10);
    EXPECT_EQ(fresh[9].kind, 10);
    EXPECT_EQ(fresh[9].payload[0], 0);
    uint32_t period;
    std::memcpy(&period, fresh[9].payload + 12, 4);
    EXPECT_EQ(period, 1000u);

    // Clear, announce, write and read back.
    f.rec.clear();
    ASSERT_EQ(send_cmd(QMDEV_DEV_CONFIG_CLEAR), 0);
    // The announced count has to equal the number of blocks written below. The device repeats it
    // in its reply, checked at byte 2.
    ASSERT_EQ(send_cmd(QMDEV_DEV_CONFIG_BEGIN_DOWNLOAD, 4), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return count_kind(ev, QMDEV_EVENT_DEV_CONFIG_CMD) == 2; }));
    auto replies = f.rec.take();
    EXPECT_EQ(replies[0].bytes[0], 0);
    EXPECT_EQ(replies[1].bytes[0], 1);
    EXPECT_EQ(replies[1].bytes[2], 4);
    std::vector<dev_config_block> written;
    for (uint16_t i = 0; i < 4; ++i) {
        dev_config_block b;
        // Byte k of block i is k * 7 + i modulo 256, for example 71 for k = 10 and i = 1.
        // Neighbouring bytes and the same byte in different blocks differ, so shifted or swapped
        // data cannot compare equal.
        for (size_t k = 0; k < sizeof b; ++k) reinterpret_cast<uint8_t*>(&b)[k] = uint8_t(k * 7 + i);
        // Set after the fill, which would otherwise overwrite it. The four blocks get the kinds 1
        // to 4.
        b.kind = uint16_t(i + 1);
        written.push_back(b);
        ASSERT_EQ(qmdev_api_dev_config_write_async(f.handle, &b), 0);
    }
    // The writes return before the device has handled them, so the proof is the read-back on the
    // same connection: four blocks, in the order written and equal in every byte.
    auto back = read_back(4);
    ASSERT_EQ(back.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&back[i], &written[i], sizeof back[i]), 0) << i;
}

TEST(ChannelConfiguration, RecordsReachTheDeviceAndLeaveATrace) {
    session_fixture f;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a string literal.
    char dir[] = "/tmp/qmdev-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string trace = std::string(dir) + "/trace.txt";
    ASSERT_TRUE(f.start({"--trace", trace}));
    // The records are built as raw bytes at fixed offsets: channel at 2 and arbitration rate at 36
    // for CAN; kind at 0, channel at 1 and rate at 8 for LIN. A changed struct layout would
    // therefore show up as wrong values in the device's trace.
    uint8_t can[QMDEV_CAN_CHANNEL_CONFIG_SIZE] = {};
    can[2] = 1;
    uint32_t rate = 250000;
    std::memcpy(can + 36, &rate, 4);
    uint8_t lin[QMDEV_LIN_CHANNEL_CONFIG_SIZE] = {};
    lin[0] = 2;
    lin[1] = 1;
    uint32_t lrate = 9600;
    std::memcpy(lin + 8, &lrate, 4);
    EXPECT_EQ(qmdev_api_can_configure_regs_async(f.handle, reinterpret_cast<const can_channel_config*>(can)),
              0);
    EXPECT_EQ(qmdev_api_lin_config(f.handle, reinterpret_cast<const lin_channel_config*>(lin)), 0);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_DISK_INFO)).size(), 1u);  // the configs were handled before this
    f.teardown();
    std::ifstream in(trace);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("can_config ch=1 arb_rate=250000"), std::string::npos) << all;
    EXPECT_NE(all.find("lin_config ch=1 rate=9600"), std::string::npos) << all;
    EXPECT_NE(all.find("logger code=0"), std::string::npos) << all;
    ::unlink(trace.c_str());
    ::rmdir(dir);
}

// ---- fault switches: the failure a real device would show, then a working next session ----

void expect_next_session_works(session_fixture& f) {
    // The close must return 0 even if the fault has already ended the connection. After that the
    // same handle has to open the device again and get a normal answer, so nothing of the broken
    // session may remain in it.
    f.unregister_all();
    ASSERT_EQ(qmdev_api_close(f.handle), 0);
    ASSERT_TRUE(f.open_first());
    auto disk = f.ask(request(QMDEV_LOGGER_DISK_INFO));
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0].err, 0);
}

// The loss of an open session is reported once, within a second of the drop or the crash and
// within the silence limit of a device that stays connected but sends nothing; a close by
// the caller reports nothing.
TEST(LinkLoss, ReportedOnceWhenTheDeviceDropsCrashesOrFallsSilent) {
    // What the test itself does once frames are flowing: close the session, leave the fault to the
    // emulator's own switch, or kill the emulator.
    enum action { close_it, nothing, kill_it };
    struct row {
        const char* name;
        std::vector<std::string> args;
        action act;
        int limit_ms;
        size_t lost_events;
    } rows[] = {
        {"closed by the caller", {}, close_it, 1000, 0},
        {"connection dropped", {"--drop-after", "3000"}, nothing, 1000, 1},
        {"emulator killed", {}, kill_it, 1000, 1},
        {"silent but connected", {"--freeze-after", "3000"}, nothing, qmdev_wire::silence_limit_ms + 1500, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        session_fixture f;
        // 200000 frames at 20000 per second last about 10 seconds, so the replay is still running
        // when a fault hits. The row's own switches are appended to these.
        std::vector<std::string> args = {"--frames", "200000", "--rate", "20000", "--gps-interval-ms", "0"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        ASSERT_TRUE(f.start(args));
        ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
        // 2000 events are reached before the switches act at 3000 frames, so the loop below is
        // already watching when the fault occurs.
        ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return ev.size() >= 2000; }));
        if (r.act == kill_it) f.emu.kill_hard();
        // Frames stop at the fault: the limit counts from the last frame delivered.
        auto last_frame = std::chrono::steady_clock::now();
        size_t frames = 0;
        bool lost = false;
        // The deadline slides: each change in the frame count restarts it. The time allowed is
        // thus measured from the last frame seen and does not depend on how long the replay ran
        // before the fault.
        while (!lost && std::chrono::steady_clock::now() - last_frame < ms(r.limit_ms)) {
            auto ev = f.rec.snapshot();
            lost = count_kind(ev, QMDEV_EVENT_CONNECTION_LOST) > 0;
            size_t now_frames = count_kind(ev, QMDEV_EVENT_CAN) + count_kind(ev, QMDEV_EVENT_LIN) +
                                count_kind(ev, QMDEV_EVENT_QMMSG) + count_kind(ev, QMDEV_EVENT_ETH);
            if (now_frames != frames) last_frame = std::chrono::steady_clock::now();
            frames = now_frames;
            // No fault ends the replay in this row, so without the break the loop would run until
            // the file was finished.
            if (r.act == close_it && frames > 5000) break;
            std::this_thread::sleep_for(ms(10));
        }
        if (r.act == close_it) {
            f.unregister_all();
            // The recorder has to be registered while the close runs, or a wrongly reported loss
            // would go unrecorded and the expected count of 0 would prove nothing.
            f.register_all();  // registrations stay valid across a close
            ASSERT_EQ(qmdev_api_close(f.handle), 0);
        }
        // Leaves time for a second report to arrive, since the check below demands the exact
        // number.
        std::this_thread::sleep_for(ms(300));
        EXPECT_EQ(count_kind(f.rec.snapshot(), QMDEV_EVENT_CONNECTION_LOST), r.lost_events);
        if (r.lost_events) {
            EXPECT_NE(f.send(request(QMDEV_LOGGER_DISK_INFO)), 0);
        }
    }
}

namespace {

// A replay that the device freezes after 2,000 frames: from then on it reads and sends nothing
// but keeps the connection open.
void export_until_the_peer_stops_reading(session_fixture& f) {
    ASSERT_TRUE(f.start(
        {"--frames", "200000", "--rate", "20000", "--gps-interval-ms", "0", "--freeze-after", "2000"}));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return ev.size() >= 2000; }));
}

}  // namespace

// A device that stops reading: sends never hold their caller, however many pile up, and the
// session ends within the limits with its loss reported.
TEST(LinkLoss, PeerThatStopsReadingNeverBlocksACaller) {
    session_fixture f;
    // An ASSERT that fails inside the helper returns from the helper alone. This wrapper stops the
    // test as well, so it does not go on with a session that was not set up.
    ASSERT_NO_FATAL_FAILURE(export_until_the_peer_stops_reading(f));
    // The plain byte array is passed as a struct pointer, so it needs an alignment that suits the
    // struct's wider fields.
    alignas(8) uint8_t lin_bytes[QMDEV_LIN_CHANNEL_CONFIG_SIZE] = {};
    const auto* lin = reinterpret_cast<const lin_channel_config*>(lin_bytes);
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto t0 = std::chrono::steady_clock::now();
    int refused = 0;
    // Sends without a pause until the loss is reported. The time limit ends the loop if no report
    // comes, and the count after it then fails.
    while (count_kind(f.rec.snapshot(), QMDEV_EVENT_CONNECTION_LOST) == 0 &&
           std::chrono::steady_clock::now() - t0 < ms(qmdev_wire::silence_limit_ms + 3000)) {
        const auto c0 = std::chrono::steady_clock::now();
        // A refusal is a non-zero return, so the expression adds 1 for each refused call. Refusing
        // is the correct reaction to a full queue; waiting for space would show up in the longest
        // call time.
        refused += qmdev_api_lin_config(f.handle, lin) != 0;  // 1 KB each: the buffers fill
        longest = std::max(longest, std::chrono::steady_clock::now() - c0);
    }
    EXPECT_EQ(count_kind(f.rec.snapshot(), QMDEV_EVENT_CONNECTION_LOST), 1u);
    EXPECT_LT(longest, ms(100));
    EXPECT_GT(refused, 0);  // the queue's limit was reached before the end
    // After the loss even an empty queue does not help: a send must fail because the session is
    // over.
    EXPECT_NE(qmdev_api_lin_config(f.handle, lin), 0);
    const auto c0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qmdev_api_close(f.handle), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - c0, ms(1500));
}

// A close while a send is held by a device that stopped reading ends within the flush limit,
// not when the send's own limit runs out.
TEST(LinkLoss, CloseWhileThePeerStopsReadingEndsWithinTheFlushLimit) {
    session_fixture f;
    ASSERT_NO_FATAL_FAILURE(export_until_the_peer_stops_reading(f));
    alignas(8) uint8_t lin_bytes[QMDEV_LIN_CHANNEL_CONFIG_SIZE] = {};
    const auto* lin = reinterpret_cast<const lin_channel_config*>(lin_bytes);
    const auto t0 = std::chrono::steady_clock::now();
    // The first refusal shows that the queue is full, which is the state the close has to cope
    // with. The assertion after the loop tells a full queue from the 3 second limit, so the close
    // is not measured under the wrong conditions.
    while (qmdev_api_lin_config(f.handle, lin) == 0 && std::chrono::steady_clock::now() - t0 < ms(3000)) {}
    ASSERT_LT(std::chrono::steady_clock::now() - t0, ms(3000)) << "the queue never filled";
    const auto c0 = std::chrono::steady_clock::now();
    EXPECT_EQ(qmdev_api_close(f.handle), 0);
    // Starts at the close call itself, so the time spent filling the queue does not count towards
    // the limit.
    EXPECT_LT(std::chrono::steady_clock::now() - c0, ms(1500));
}

// Keep-alives both ways hold an idle session open past either side's silence limit.
TEST(LinkLoss, IdleSessionStaysOpenPastTheSilenceLimit) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--gps-interval-ms", "0"}));
    // Sleeps 1.5 seconds longer than the silence limit without a command or GPS traffic. If either
    // side took quiet for failure, the loss count or the disk query would show it.
    std::this_thread::sleep_for(ms(qmdev_wire::silence_limit_ms + 1500));
    EXPECT_EQ(count_kind(f.rec.snapshot(), QMDEV_EVENT_CONNECTION_LOST), 0u);
    auto disk = f.ask(request(QMDEV_LOGGER_DISK_INFO));
    ASSERT_EQ(disk.size(), 1u);
    EXPECT_EQ(disk[0].err, 0);
}

// A refused export still gets its answer, with an error and the file index in it, but no frame may
// follow. Afterwards a new session has to work.
TEST(Faults, RejectedExportStart) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--reject-export"}));
    auto a = f.ask(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 1));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].err, 1);
    EXPECT_EQ(a[0].payload[2], 1);  // names the file it refused
    std::this_thread::sleep_for(ms(100));
    EXPECT_EQ(count_kind(f.rec.snapshot(), QMDEV_EVENT_CAN), 0u);
    expect_next_session_works(f);
}

// The switches select codes 0 and 14, the disk and the runtime queries. The clock query in the
// same session must still succeed, which shows that the error is tied to the command. The
// configuration command fails likewise and must send no data blocks.
TEST(Faults, ChosenCommandAnswersWithAnError) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--fail-command", "0,14", "--fail-config", "2"}));
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_DISK_INFO))[0].err, 1);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_RUNTIME_STATUS))[0].err, 1);
    EXPECT_EQ(f.ask(request(QMDEV_LOGGER_CLOCK_QUERY))[0].err, 0);
    f.rec.clear();
    dev_config_command c{};
    c.command = 2;
    ASSERT_EQ(qmdev_api_dev_config_cmd(f.handle, &c), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return count_kind(ev, QMDEV_EVENT_DEV_CONFIG_CMD) == 1; }));
    auto ev = f.rec.snapshot();
    EXPECT_NE(ev[0].bytes[1], 0);
    EXPECT_EQ(count_kind(ev, QMDEV_EVENT_DEV_CONFIG_DATA), 0u);
}

// The first wait is expected to time out, as 150 ms is half the configured delay; the second one
// must see the answer. The lower bound of 290 ms leaves 10 ms for timer tolerance.
TEST(Faults, DelayedAnswers) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--answer-delay-ms", "300"}));
    f.rec.clear();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_DISK_INFO)), 0);
    EXPECT_FALSE(f.rec.wait([](const std::vector<event>& ev) { return !answers(ev, 0).empty(); }, 150));
    EXPECT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return !answers(ev, 0).empty(); }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, ms(290));
}

TEST(Faults, StallAfterNFramesGoesSilentUntilExportStop) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--frames", "5000", "--stall-after", "1234", "--gps-interval-ms", "0"}));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return ev.size() >= 1235; }));
    std::this_thread::sleep_for(ms(300));
    auto ev = f.rec.snapshot();
    EXPECT_EQ(ev.size(), 1235u);  // start answer + 1234 frames, then silence
    EXPECT_TRUE(answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty());
    ev.erase(ev.begin());
    // The file holds 5000 frames, but the recipe is cut to the 1234 delivered ones. The generator
    // produces frames in order, so the shorter recipe describes the beginning of the same file.
    qm_emu::file_recipe recipe = initial_spec(0, 0, 1234);
    expect_exact_replay(ev, recipe);
    f.rec.clear();
    // The stalled device must still take the stop request and answer it once, which is how a
    // caller gets out of a replay that has gone silent.
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_STOP, 0, 0, 0)), 0);
    EXPECT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return answers(ev, QMDEV_LOGGER_EXPORT_STOP).size() == 1; }));
    expect_next_session_works(f);
}

// The switch makes command 4, the export stop, answer with an error. All 300 frames must have
// arrived before it, so the error marks the end of the replay and does not cost any data.
TEST(Faults, StopAnswerWithAnErrorEndsTheReplay) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--frames", "300", "--fail-command", "4", "--gps-interval-ms", "0"}));
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 1)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty(); }));
    auto ev = f.rec.take();
    EXPECT_EQ(ev.back().bytes[1], 1);
    ev.erase(ev.begin());
    expect_exact_replay(ev, initial_spec(0, 1, 300));
}

// The device ends after 777 of 5000 frames but reports success. The answer gives no hint of the
// shortfall, so it can be noticed only by counting frames, as the comparison with a recipe of 777
// does.
TEST(Faults, ReplayEndingEarlyStillSendsANormalStopAnswer) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--frames", "5000", "--short-replay", "777", "--gps-interval-ms", "0"}));
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 2)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty(); }));
    auto ev = f.rec.take();
    ev.erase(ev.begin());
    EXPECT_EQ(ev.back().bytes[1], 0);
    expect_exact_replay(ev, initial_spec(0, 2, 777));
}

TEST(Faults, DroppedConnectionFailsLaterCommandsAndStopsEvents) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--frames", "5000", "--drop-after", "2000", "--gps-interval-ms", "20"}));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return count_kind(ev, QMDEV_EVENT_CONNECTION_LOST) == 1; }));
    logger_v1_request r = request(QMDEV_LOGGER_DISK_INFO);
    bool failed = false;
    // Tries for about a second, 100 times with 10 ms between, and ends at the first refused send.
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = f.send(r) != 0;
        if (!failed) std::this_thread::sleep_for(ms(10));
    }
    EXPECT_TRUE(failed);
    // Taken once sends fail. At a 20 ms interval about ten fixes would arrive during the sleep, so
    // an unchanged size shows that delivery has really ended.
    size_t n = f.rec.snapshot().size();
    std::this_thread::sleep_for(ms(200));  // live GPS would have ticked several times
    EXPECT_EQ(f.rec.snapshot().size(), n);
    // A lost connection must not be dressed up as a finished export: the caller learns of it
    // through the loss event, and no stop answer is made up.
    EXPECT_TRUE(answers(f.rec.snapshot(), QMDEV_LOGGER_EXPORT_STOP).empty());
    dev_config_command c{};
    EXPECT_NE(qmdev_api_dev_config_cmd(f.handle, &c), 0);
    expect_next_session_works(f);
}

// The scan supplies a valid identity before the emulator stops, so the open fails because of the
// missing device and not because of an unknown identity. It may use its 2000 ms limit plus 500 ms
// of slack.
TEST(Faults, OpenFailsWithinItsLimitWhenTheDeviceIsGone) {
    session_fixture f;
    ASSERT_TRUE(f.start({}, false));
    uint16_t n = 0;
    ASSERT_EQ(qmdev_api_scan(f.handle, &n, 3000, 1), 0);
    ASSERT_EQ(n, 1);
    device_info info;
    ASSERT_EQ(qmdev_api_get_info(f.handle, 0, &info), 0);
    f.emu.stop();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(qmdev_api_open(f.handle, info.identity, 0, 2000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, ms(2500));
    ASSERT_EQ(qmdev_api_scan(f.handle, &n, 200, 1), 0);
    // Finding nobody is not an error: the scan returns 0 and resets the count from 1 to 0.
    EXPECT_EQ(n, 0);
}

// A close or a destroy from another thread ends an open still waiting for the device's answer
// and a scan still waiting for a silent endpoint at once, and leaves nothing open: after a
// close the same handle opens the device again.
TEST(Cancel, CloseOrDestroyEndsAnOpenOrAScanInProgress) {
    enum class call { open, scan };
    struct row {
        const char* what;
        call c;
        bool destroy;
    };
    const row rows[] = {
        {"open, close", call::open, false},
        {"open, destroy", call::open, true},
        {"scan, close", call::scan, false},
        {"scan, destroy", call::scan, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        session_fixture f;
        char dir[] = "/tmp/qmdev-cancel-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string trace = std::string(dir) + "/trace.txt";
        // The delayed answer keeps the open waiting for 1.5 seconds, and the calls' own limits are
        // 12 and 10 seconds. A return within a second of the close or destroy therefore has to
        // come from the cancellation.
        ASSERT_TRUE(f.start({"--open-delay-ms", "1500", "--trace", trace}, false));
        uint16_t n = 0;
        ASSERT_EQ(qmdev_api_scan(f.handle, &n, 3000, 1), 0);
        ASSERT_EQ(n, 1);
        ASSERT_EQ(qmdev_api_get_info(f.handle, 0, &f.info), 0);

        qm_net::socket quiet = qm_net::socket::open_udp();  // an endpoint that never answers
        qm_net::endpoint q{qm_net::loopback_address, 0};
        ASSERT_TRUE(quiet.bind(q));
        ASSERT_TRUE(quiet.local_endpoint(&q));
        // The emulator alone would answer at once and let the scan finish; the silent port is what
        // keeps it waiting.
        const std::string devices = f.emu.endpoint() + ",127.0.0.1:" + std::to_string(q.port);
        qm_os::set_environment("QMDEV_BASE_DEVICES", devices);

        std::atomic<int> result{1};
        std::thread t([&] {
            uint16_t count = 0;
            result = r.c == call::open ? qmdev_api_open(f.handle, f.info.identity, 0, 12000)
                                       : qmdev_api_scan(f.handle, &count, 10000, 1);
        });
        // Waiting for the device: the open's hello has arrived, or the scan's probe.
        const auto waiting = [&] {
            if (r.c == call::scan) return qm_net::wait_readable(quiet, qm_net::after(ms(20)));
            std::ifstream in(trace);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return all.find("hello") != std::string::npos;
        };
        const auto limit = std::chrono::steady_clock::now() + ms(5000);
        while (!waiting() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(ms(10));
        const auto t0 = std::chrono::steady_clock::now();
        if (r.destroy) {
            EXPECT_EQ(qmdev_api_destory(f.handle), 0);
            // The number is no longer valid after the destroy. Zero marks that and makes the check
            // below skip the attempt to reopen.
            f.handle = 0;
        } else {
            EXPECT_EQ(qmdev_api_close(f.handle), 0);
        }
        t.join();
        // Measured after the join, so it covers the close or destroy as well as the return of the
        // blocked call on the other thread.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, ms(1000));
        EXPECT_EQ(result.load(), QMDEV_ERR_CANCELLED);
        if (f.handle != 0) {
            EXPECT_NE(f.send(request(QMDEV_LOGGER_DISK_INFO)), 0) << "nothing is open after the close";
            // Takes the silent port off the list, so a scan can end as soon as the emulator has
            // answered.
            qm_os::set_environment("QMDEV_BASE_DEVICES", f.emu.endpoint());
            EXPECT_TRUE(f.open_first());
        }
        f.teardown();
        std::filesystem::remove_all(dir);
    }
}

// ---- callbacks that call back into the library ----

struct reentrant_ctx {
    // Must be filled in before the registration, because the callback sends its follow-up command
    // and removes itself through this handle.
    uint64_t handle;
    recorder rec;
    std::atomic<int> disk_answers{0};
};

// A disk answer makes it send a file query from inside the callback. The first file answer makes
// it remove its own registration, also from inside. The event is still recorded after the removal,
// so with three files this recorder ends up with exactly one file answer.
int reentrant_cb(uint64_t, void* ctx, uint32_t kind, uint16_t id, uint16_t length, const void* data) {
    auto* c = static_cast<reentrant_ctx*>(ctx);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (kind == QMDEV_EVENT_LOGGER_V1 && p[0] == QMDEV_LOGGER_DISK_INFO) {
        ++c->disk_answers;
        logger_v1_request r = request(QMDEV_LOGGER_FILE_INFO, 0, 0);
        qmdev_api_logger_v1_cmd_req(c->handle, &r);  // as the workbench does after a disk answer
    }
    if (kind == QMDEV_EVENT_LOGGER_V1 && p[0] == QMDEV_LOGGER_FILE_INFO)
        qmdev_api_logger_v1_cmd_unreg_event(c->handle, ctx, reentrant_cb);  // must not wait for itself
    event e;
    e.kind = kind;
    e.id = id;
    e.bytes.assign(p, p + length);
    c->rec.add(std::move(e));
    return 0;
}

TEST(Callbacks, MaySendCommandsAndUnregisterThemselves) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--files", "3"}));
    reentrant_ctx ctx;
    ctx.handle = f.handle;
    // This recorder joins the fixture's own on the same handle. The one file query must produce
    // three answers there, which shows that one receiver's removal does not disturb another in the
    // middle of delivery.
    ASSERT_EQ(qmdev_api_logger_v1_cmd_reg_event(f.handle, &ctx, reentrant_cb), 0);
    EXPECT_NE(qmdev_api_logger_v1_cmd_reg_event(f.handle, &ctx, reentrant_cb), 0);  // already there
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_DISK_INFO)), 0);
    ASSERT_TRUE(ctx.rec.wait(
        [](const std::vector<event>& ev) { return answers(ev, QMDEV_LOGGER_FILE_INFO).size() == 1; }));
    // The other file answers still reach the fixture's recorder but no longer this one.
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return answers(ev, QMDEV_LOGGER_FILE_INFO).size() == 3; }));
    // Time for a late delivery to the removed callback to show up, after which the count must
    // still be 1.
    std::this_thread::sleep_for(ms(50));
    EXPECT_EQ(answers(ctx.rec.snapshot(), QMDEV_LOGGER_FILE_INFO).size(), 1u);
    // Fails because the callback has already removed this pair itself, which confirms that the
    // removal from inside took effect.
    EXPECT_NE(qmdev_api_logger_v1_cmd_unreg_event(f.handle, &ctx, reentrant_cb), 0);
}

}  // namespace
