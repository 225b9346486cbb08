// The qmmsg GPS route of the Logger panel: filtering, the session's live record and the
// pause while an export runs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "emu_process.h"
#include "ui_workbench.h"

using namespace qm_logger;

namespace {

// The argument tags the record: utc_time takes it as is and timestamp is 1000 more, so 100001
// gives 101001. The other fields are the same in every sample, and those not set here stay zero.
gps_record sample_gps(uint32_t utc_time) {
    gps_record g{};
    g.timestamp = 1000 + utc_time;
    g.utc_time = utc_time;
    g.utc_date = 201226;
    g.latitude = 4807.038f;
    g.ns = 'N';
    g.satellites = 9;
    return g;
}

struct GpsRoute : ::testing::Test {
    std::shared_ptr<logger_session> api = std::make_shared<logger_session>(nullptr);
    std::unique_ptr<ui_logger> logger = std::make_unique<ui_logger>(api);

    // Plays the library's part by calling the static callback with the fixture's logger as
    // context. Length 0 still gets a one-byte buffer, so the data pointer is not null and the
    // length alone has to cause the rejection. The callback must return 0 for ignored messages
    // too.
    void deliver(uint16_t id, uint16_t length, const gps_record& g) {
        // The library hands over a buffer of `length` bytes.
        std::vector<uint8_t> buf(std::max<size_t>(length, 1), 0);
        std::memcpy(buf.data(), &g, std::min<size_t>(length, sizeof g));
        EXPECT_EQ(ui_logger::on_qmmsg_event(0, logger.get(), QMDEV_EVENT_QMMSG, id, length, buf.data()), 0);
    }
    // Flags and record are copied under one lock, so they belong to the same moment.
    gps_record latest(bool* valid, bool* paused) {
        std::lock_guard<std::mutex> lk(api->gps_lock);
        *valid = api->gps_valid;
        *paused = api->gps_paused;
        return api->gps_latest;
    }
};

}  // namespace

TEST_F(GpsRoute, OnlyId17WithLength40IsTaken) {
    const gps_record g = sample_gps(120000);
    // Each case breaks the id or the length, never both, with lengths one below and one above 40.
    const struct {
        uint16_t id;
        uint16_t length;
    } ignored[] = {{16, 40}, {18, 40}, {17, 39}, {17, 41}, {17, 0}};
    for (const auto& c : ignored) {
        deliver(c.id, c.length, g);
        // Starts as true so that the expected false has to come from the session.
        bool valid = true, paused = true;
        latest(&valid, &paused);
        EXPECT_FALSE(valid) << c.id << "/" << c.length;
    }
    // Null context or data are ignored without touching anything.
    EXPECT_EQ(ui_logger::on_qmmsg_event(0, nullptr, 0, 17, 40, &g), 0);
    EXPECT_EQ(ui_logger::on_qmmsg_event(0, logger.get(), 0, 17, 40, nullptr), 0);

    deliver(17, 40, g);
    bool valid = false, paused = true;
    const gps_record got = latest(&valid, &paused);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(paused);
    EXPECT_EQ(std::memcmp(&got, &g, sizeof g), 0);
}

// Works on the workbench's own session and logger instead of the fixture's, because the export
// needs an opened device.
TEST_F(GpsRoute, HeldBackDuringExportAndResumedAfter) {
    // A real export keeps the worker busy: the emulator replays one frame and then stalls.
    wb_test::temp_dir dir("wb_gps");
    // Must come before the scan, as its constructor points the library at the emulator. Declared
    // before the workbench, it also outlives it.
    wb_test::emu_process emu(dir.path, {"--devices", "1", "--files", "1", "--frames", "50", "--stall-after",
                                        "1", "--gps-interval-ms", "0"});
    ASSERT_TRUE(emu.running());
    ui_workbench wb(nullptr);
    ui_netif_list& nl = *wb.devices->netifs;
    nl.scan_interfaces();
    for (size_t i = 0; i < nl.interfaces.size(); ++i)
        if (nl.interfaces[i].name && std::string(nl.interfaces[i].name) == "lo")
            nl.choose_interface(static_cast<int>(i));
    wb.api->scan();
    ASSERT_EQ(wb.open_session(), 0);
    ui_logger* lg = wb.logger.get();
    const auto deliver_to = [&](const gps_record& g) {
        EXPECT_EQ(ui_logger::on_qmmsg_event(0, lg, QMDEV_EVENT_QMMSG, 17, 40, &g), 0);
    };
    const auto read = [&](bool* valid, bool* paused) {
        std::lock_guard<std::mutex> lk(wb.api->gps_lock);
        *valid = wb.api->gps_valid;
        *paused = wb.api->gps_paused;
        return wb.api->gps_latest;
    };

    // Gives the session a record from before the export, which the later check expects unchanged.
    deliver_to(sample_gps(100000));
    logger_export_job_t job{};
    job.list_index = 0;
    job.output_path = (dir.path / "out.asc").wstring();
    job.format = 1;
    // Matches the emulator's 50 frames; with the stall after the first, the export stays busy.
    job.info.message_count = 50;
    ASSERT_TRUE(lg->worker.start({job}));
    ASSERT_TRUE(lg->export_busy());

    deliver_to(sample_gps(100001));
    bool valid = false, paused = false;
    gps_record got = read(&valid, &paused);
    EXPECT_TRUE(valid);
    EXPECT_TRUE(paused);
    EXPECT_EQ(got.utc_time, 100000u) << "the live record must not move during an export";

    lg->worker.stop_export(true);
    // Waits about 2 s at most, 200 rounds of 10 ms, running the worker's service itself as no
    // frame loop does so here.
    for (int i = 0; i < 200 && lg->export_busy(); ++i) {
        lg->worker.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(lg->export_busy());

    deliver_to(sample_gps(100002));
    got = read(&valid, &paused);
    EXPECT_TRUE(valid);
    EXPECT_FALSE(paused);
    EXPECT_EQ(got.utc_time, 100002u);

    // The session ending clears the live record.
    wb.close_session();
    // A zero utc_time shows that the record itself was reset, not just its valid flag.
    got = read(&valid, &paused);
    EXPECT_FALSE(valid);
    EXPECT_FALSE(paused);
    EXPECT_EQ(got.utc_time, 0u);
}
