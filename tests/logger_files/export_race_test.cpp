// Stops and restarts exports while device threads keep delivering frames and answers: run
// under ThreadSanitizer (build/files-tsan) as well as in the normal build.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "export/export_worker.h"
#include "support.h"

using namespace qm_logger;
using namespace files_test;
using namespace std::chrono_literals;

namespace {

// Runs one worker against five threads at once: four push frames without a pause, and a fifth
// plays the device's command side. A start callback queues the job's file index and a stop
// callback raises a count; the fifth thread turns these into on_start_response and
// on_stop_response calls, so answers arrive asynchronously. Meanwhile the test thread starts and
// stops 60 two-job exports, then lets a short one finish under the same load.
TEST(export_race_test, stop_and_restart_while_frames_arrive) {
    temp_dir dir;
    // Declared before the worker because its callbacks hold references to these; they are
    // destroyed after it.
    std::atomic<int> starts{0}, stops{0};
    std::mutex answers_m;
    std::vector<uint16_t> start_answers;  // files whose start the "device" must answer
    std::atomic<int> stop_answers{0};

    // A small queue so that delivering threads really wait on it.
    export_worker worker(
        [&](const logger_export_job_t& j) {
            ++starts;
            std::lock_guard<std::mutex> lk(answers_m);
            start_answers.push_back(j.info.file_index);
            return true;
        },
        [&](const logger_export_job_t&) {
            ++stops;
            ++stop_answers;
            return true;
        },
        {}, frame_queue_limits{64, 1u << 20});

    std::atomic<bool> done{false};
    std::vector<std::thread> devices;
    for (int kind = 1; kind <= 4; ++kind) {
        devices.emplace_back([&, kind] {
            std::vector<uint8_t> record(kind == 4 ? 1648 : 80, 0);
            uint64_t t = 0;
            while (!done.load()) {
                t += 10;
                // The time stamp advances by 10 per frame and sits at offset 8 in kind 4 records,
                // at offset 0 in the others.
                std::memcpy(record.data() + (kind == 4 ? 8 : 0), &t, sizeof t);
                if (kind == 4) record[32] = 60;  // Ethernet length
                // The lengths passed are 80, 28, 40 and 1648 for kinds 1 to 4, each within its
                // thread's buffer.
                worker.push_frame(kind == 3 ? 3 : kind,
                                  static_cast<uint16_t>(kind == 2   ? 28
                                                        : kind == 3 ? 40
                                                                    : record.size()),
                                  record.data());
                (void)worker.busy();
            }
        });
    }
    // The device's command answers come on their own thread.
    devices.emplace_back([&] {
        while (!done.load()) {
            std::vector<uint16_t> pending;
            {
                // Taking the whole list in one swap releases answers_m before the worker is
                // called, so a start callback waits at most for the swap.
                std::lock_guard<std::mutex> lk(answers_m);
                pending.swap(start_answers);
            }
            for (uint16_t f : pending) worker.on_start_response(true, 0, 0, f);
            // Checking and then decrementing is sound because this thread alone lowers the count.
            if (stop_answers.load() > 0) {
                --stop_answers;
                worker.on_stop_response(false);
            }
            std::this_thread::sleep_for(100us);
        }
    });

    uint16_t file = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<logger_export_job_t> jobs;
        for (int i = 0; i < 2; ++i) {
            logger_export_job_t j;
            j.list_index = i;
            j.format = (round % 2) ? export_format_asc : export_format_blf;
            j.output_path = (dir / ("r" + std::to_string(round) + "_" + std::to_string(i) +
                                    (j.format == export_format_asc ? ".asc" : ".blf")))
                                .wstring();
            j.info.message_count = 1'000'000;  // never reached: every round is stopped
            // Indices run from 1 to 120 over the rounds and the last export gets 121, so a late
            // answer to a stopped job never carries a newer job's index.
            j.info.file_index = ++file;
            jobs.push_back(j);
        }
        worker.start(std::move(jobs));
        for (int i = 0; i < 5; ++i) {
            worker.service();
            (void)worker.status();
            std::this_thread::sleep_for(1ms);
        }
        // Rounds 0, 3, 6 and so on pass false, the other 40 pass true, so both ways of stopping
        // meet live traffic.
        worker.stop_export(round % 3 != 0);
        worker.service();
    }

    // A last export with a reachable count completes although the other threads never stop.
    logger_export_job_t last;
    last.list_index = 0;
    last.format = export_format_asc;
    last.output_path = (dir / "last.asc").wstring();
    last.info.message_count = 500;
    last.info.file_index = ++file;
    ASSERT_TRUE(worker.start({last}));
    EXPECT_TRUE(eventually([&] {
        worker.service();
        return worker.status().state == export_completed;
    }));
    done = true;
    for (auto& t : devices) t.join();
    // 500 frames plus two further lines; surplus frames still being pushed must not reach the
    // file.
    EXPECT_EQ(read_lines(dir / "last.asc").size(), 502u);
    // One start for each of the 60 rounds and one for the last export.
    EXPECT_GE(starts.load(), 61);
    EXPECT_GT(stops.load(), 0);
}

}  // namespace
