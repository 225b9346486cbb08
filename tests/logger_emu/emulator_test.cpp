// The emulator process itself: options, defaults, discovery and its trace of what it received.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "link_helper.h"
#include "logger_gen.h"
#include "qm_net/socket.h"
#include "qmdev_wire.h"
#include "qm_os/environment.h"

using namespace qm_link_testing;

namespace {

// Runs the emulator to completion and returns its exit status and standard error.
int run_emu(const std::string& args, std::string* err) {
    std::string cmd = std::string(QMDEV_EMU_PATH) + " " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    err->clear();
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) err->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(EmulatorOptions, BadArgumentsAreRefusedWithUsage) {
    const char* bad[] = {"--devices 0",     "--devices 17",   "--identity 12345", "--partitions 9",
                         "--mix can=0",     "--mix bus=3",    "--port 70000",     "--disk-size 3X",
                         "--bind 10.0.0.1", "--bind 0.0.0.0", "--no-such-option", "stray"};
    for (const char* a : bad) {
        std::string err;
        int rc = run_emu(std::string(a) + " --port 0", &err);
        EXPECT_EQ(rc, 2) << a;
        EXPECT_NE(err.find("qmdev-logger-emu"), std::string::npos) << a;
    }
    std::string out;
    EXPECT_EQ(run_emu("--help", &out), 0);
}

TEST(EmulatorDefaults, OneLoggerWithMixedFilesInTwoPartitions) {
    session_fixture f;
    ASSERT_TRUE(f.start({}));
    device_ability ab{};
    ASSERT_EQ(qmdev_api_query_dev_ability(f.info.type_code, &ab), 0);
    EXPECT_STREQ(ab.name, "QM Logger Emulator 1");
    auto disk = f.ask(request(QMDEV_LOGGER_DISK_INFO));
    ASSERT_EQ(disk.size(), 1u);
    disk_info di;
    std::memcpy(&di, disk[0].payload, sizeof di);
    ASSERT_EQ(di.partition_count, 2);
    EXPECT_EQ(di.partitions[0].data_type, 1);
    EXPECT_EQ(di.partitions[1].data_type, 0);
    for (uint8_t p = 0; p < 2; ++p) {
        EXPECT_EQ(di.partitions[p].file_count, 3);
        EXPECT_GT(di.partitions[p].used, 0u);
        auto files = f.ask(request(QMDEV_LOGGER_FILE_INFO, 0, p), 3);
        ASSERT_EQ(files.size(), 3u);
        file_info fi;
        std::memcpy(&fi, files[2].payload, sizeof fi);
        EXPECT_EQ(fi.message_count, 2000u);
        EXPECT_GT(fi.size_kb, 0u);
        EXPECT_EQ(fi.create_time_us, qm_emu::initial_file_start_us(0, p, 2));
    }
    // A default file holds every kind of traffic.
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait(
        [](const std::vector<event>& ev) { return !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty(); }));
    auto ev = f.rec.snapshot();
    for (uint32_t k : {QMDEV_EVENT_CAN, QMDEV_EVENT_LIN, QMDEV_EVENT_QMMSG, QMDEV_EVENT_ETH})
        EXPECT_GT(count_kind(ev, k), 0u) << k;
}

// The host starts the next file as soon as the last frame of the one before is in, without
// waiting for that replay's end answer. At this rate the end answer follows the last frame a
// quarter second later: the start sent meanwhile is taken after it.
TEST(EmulatorReplay, StartRightAfterTheLastFrameIsTakenAfterTheEndAnswer) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--frames", "3", "--rate", "4", "--gps-interval-ms", "0"}));
    const auto frames = [](const std::vector<event>& ev) {
        size_t n = 0;
        for (uint32_t k : {QMDEV_EVENT_CAN, QMDEV_EVENT_LIN, QMDEV_EVENT_QMMSG, QMDEV_EVENT_ETH})
            n += count_kind(ev, k);
        return n;
    };
    f.rec.clear();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait([&](const std::vector<event>& ev) { return frames(ev) >= 3; }));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 1)), 0);
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) {
        return answers(ev, QMDEV_LOGGER_EXPORT_START).size() >= 2 &&
               !answers(ev, QMDEV_LOGGER_EXPORT_STOP).empty();
    }));
    const auto ev = f.rec.snapshot();
    const auto starts = answers(ev, QMDEV_LOGGER_EXPORT_START);
    EXPECT_EQ(starts[0].err, 0);
    EXPECT_EQ(starts[1].err, 0) << "the second start was refused";
    EXPECT_EQ(answers(ev, QMDEV_LOGGER_EXPORT_STOP)[0].err, 0);
    // The end answer of the first replay comes before the start answer of the second.
    size_t stop_at = 0, second_start_at = 0, k = 0, seen_starts = 0;
    for (const auto& e : ev) {
        ++k;
        if (e.kind != QMDEV_EVENT_LOGGER_V1 || e.bytes.empty()) continue;
        if (e.bytes[0] == QMDEV_LOGGER_EXPORT_STOP && !stop_at) stop_at = k;
        if (e.bytes[0] == QMDEV_LOGGER_EXPORT_START && ++seen_starts == 2) second_start_at = k;
    }
    EXPECT_LT(stop_at, second_start_at);
}

TEST(EmulatorSessions, SeveralSessionsAtOnceAndUnknownIdentityRefused) {
    session_fixture a, b;
    ASSERT_TRUE(a.start({"--devices", "2"}));
    qm_os::set_environment("QMDEV_BASE_DEVICES", a.emu.endpoint());
    create_config cfg{};
    cfg.version = QMDEV_CREATE_CONFIG_VERSION;
    ASSERT_EQ(qmdev_api_create(&cfg, &b.handle, 0), 0);
    uint16_t n = 0;
    ASSERT_EQ(qmdev_api_scan(b.handle, &n, 3000, 1), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(qmdev_api_get_info(b.handle, 1, &b.info), 0);
    ASSERT_EQ(qmdev_api_open(b.handle, b.info.identity, 0, 12000), 0);
    ASSERT_TRUE(b.register_all());
    EXPECT_NE(std::memcmp(a.info.identity, b.info.identity, 8), 0);
    EXPECT_EQ(a.ask(request(QMDEV_LOGGER_RECORD_START))[0].err, 0);
    runtime_status ra, rb;
    std::memcpy(&ra, a.ask(request(QMDEV_LOGGER_RUNTIME_STATUS))[0].payload, sizeof ra);
    std::memcpy(&rb, b.ask(request(QMDEV_LOGGER_RUNTIME_STATUS))[0].payload, sizeof rb);
    EXPECT_EQ(ra.state, 1);
    EXPECT_EQ(rb.state, 0);  // each logger has its own state

    // A hello naming no emulated logger is refused and the connection closed.
    const auto until = qm_net::after(std::chrono::seconds(10));
    qm_net::socket s = qm_net::socket::open_tcp();
    ASSERT_EQ(s.connect({qm_net::loopback_address, uint16_t(a.emu.port())}, until), qm_net::io_result::done);
    uint8_t hello[qmdev_wire::header_size + qmdev_wire::hello_size] = {};
    qmdev_wire::write_header(hello, qmdev_wire::k_hello, qmdev_wire::hello_size);
    ASSERT_EQ(s.send_all(hello, sizeof hello, until), qm_net::io_result::done);
    uint8_t ack[16];
    ASSERT_EQ(s.receive_exact(ack, sizeof ack, until), qm_net::io_result::done);
    EXPECT_EQ(ack[qmdev_wire::header_size], 1);
    char more;
    size_t got = 0;
    EXPECT_EQ(s.receive_some(&more, 1, &got, until), qm_net::io_result::closed);
}

qm_net::socket connect_to(const qm_emu_testing::emu_process& emu) {
    qm_net::socket s = qm_net::socket::open_tcp();
    EXPECT_EQ(
        s.connect({qm_net::loopback_address, uint16_t(emu.port())}, qm_net::after(std::chrono::seconds(5))),
        qm_net::io_result::done);
    return s;
}

// Closed by the emulator within the time limit, rather than left waiting for a hello.
bool closed_at_once(qm_net::socket& s) {
    char c;
    size_t got = 0;
    return s.receive_some(&c, 1, &got, qm_net::after(std::chrono::seconds(3))) == qm_net::io_result::closed;
}

// A new connection is served (not closed at once) before `limit` runs out. The emulator
// notices a freed place on its own schedule: retried until a deadline, not a count.
bool accepted_within(const qm_emu_testing::emu_process& emu, std::chrono::seconds limit) {
    for (auto until = qm_net::after(limit); std::chrono::steady_clock::now() < until;) {
        qm_net::socket again = connect_to(emu);
        if (!closed_at_once(again)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Past the limit a connection is closed at once; a freed place is taken again.
TEST(EmulatorSessions, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    qm_emu_testing::emu_process emu;
    ASSERT_TRUE(emu.start(QMDEV_EMU_PATH, {"--max-connections", "2"}));
    qm_net::socket first = connect_to(emu), second = connect_to(emu), third = connect_to(emu);
    EXPECT_TRUE(closed_at_once(third));
    EXPECT_FALSE(closed_at_once(second));
    first.close();
    EXPECT_TRUE(accepted_within(emu, std::chrono::seconds(20)));
}

// A frozen connection keeps its place for a while, then gives it back: connections of hung
// sessions whose peers gave up do not pile up to the limit.
TEST(EmulatorSessions, FrozenConnectionGivesItsPlaceBack) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--max-connections", "1", "--freeze-after", "10", "--gps-interval-ms", "0"}));
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    ASSERT_TRUE(f.rec.wait([](const std::vector<event>& ev) { return ev.size() >= 11; }));  // answer, frames
    qm_net::socket meanwhile = connect_to(f.emu);
    EXPECT_TRUE(closed_at_once(meanwhile));
    EXPECT_TRUE(accepted_within(f.emu, std::chrono::seconds(40)));  // 30 s frozen, and room
}

TEST(EmulatorTrace, RecordsEveryReceivedMessageWithItsTime) {
    char dir[] = "/tmp/qmdev-emu-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string trace = std::string(dir) + "/trace.txt";
    {
        session_fixture f;
        ASSERT_TRUE(f.start({"--trace", trace}));
        common_service_request cs{};
        cs.service = QMDEV_COMMON_SERVICE_SET_CLOCK;
        cs.date = 2025u << 16 | 3u << 8 | 4u;
        ASSERT_EQ(qmdev_api_common_service_cmd_async(f.handle, &cs), 0);
        dev_config_command c{};
        c.command = 1;
        c.block_count = 7;
        ASSERT_EQ(qmdev_api_dev_config_cmd(f.handle, &c), 0);
        EXPECT_EQ(f.ask(request(QMDEV_LOGGER_FILE_DELETE, 1, 2, 5))[0].err, 0);
    }
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const char* want[] = {
        "udp probe from=127.0.0.1:", "hello identity=", "common_service service=0x00080010 date=0x7E90304",
        "dev_config_cmd cmd=1 count=7", "logger code=12 disk=1 partition=2 mode=2 index=5"};
    size_t at = 0;
    unsigned long long last_time = 0;
    for (const auto& l : lines) {
        unsigned long long t = std::stoull(l);
        EXPECT_GE(t, last_time) << l;
        last_time = t;
        if (at < std::size(want) && l.find(want[at]) != std::string::npos) ++at;
    }
    EXPECT_EQ(at, std::size(want)) << "missing: " << (at < std::size(want) ? want[at] : "");
    std::filesystem::remove(trace);
    ::rmdir(dir);
}

}  // namespace
