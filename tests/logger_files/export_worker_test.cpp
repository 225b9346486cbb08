// The export worker on its own: state machine, completeness check, failures, stop, the
// bounded frame queue and the silence rule, with the real writers and a clock of our own.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "export/export_worker.h"
#include "export/partial_output.h"
#include "logger_clock.h"
#include "pcap_read.h"
#include "support.h"
#include "qm_os/resources.h"

using namespace qm_logger;
using namespace files_test;
using namespace std::chrono_literals;

namespace {

// Plays the device's side of an export against a real export_worker: a test starts jobs, answers
// the start and stop requests by hand, pushes frames, then checks the status and the files in a
// temporary directory. The two hooks stand where commands would go out and record them as text.
// Pushed frames are handled later than the push, so states that depend on them are polled, while
// those set by a direct call are read at once. The accepted order is start, start answer, frames,
// end answer, and many tests break it on purpose. One test further down uses the frame queue
// alone, without this fixture.
class worker_test : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Tests that need a tight queue call this again with their own limits. The old worker is
    // destroyed before the new one is built, so two workers never share the hooks and the
    // recording.
    void make(frame_queue_limits limits = {}) {
        worker.reset();
        worker = std::make_unique<export_worker>(
            [this](const logger_export_job_t& j) { return hook("start", j, start_ok); },
            [this](const logger_export_job_t& j) { return hook("stop", j, stop_ok); }, clock.function(),
            limits);
    }

    // The command is recorded before the result is returned, so one that reports failure still
    // appears in the list. The text is disk/partition/file, for example "start 0/1/1".
    bool hook(const char* what, const logger_export_job_t& j, bool ok) {
        std::lock_guard<std::mutex> lk(m);
        sent.push_back(std::string(what) + " " + std::to_string(j.info.disk) + "/" +
                       std::to_string(j.info.partition) + "/" + std::to_string(j.info.file_index));
        return ok;
    }

    // Returns a copy made under the lock, so the caller can inspect it while the worker goes on
    // adding commands.
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lk(m);
        return sent;
    }

    // The same base goes into the creation time and the offset. With the default of 250000
    // microseconds the first frame of an ASC file is written at 0.250000, which the line checks
    // below rely on.
    logger_export_job_t job(const std::string& name, uint32_t count, int32_t format, uint16_t file_index = 1,
                            uint64_t base = 250000) {
        logger_export_job_t j;
        j.list_index = file_index;
        j.output_path = (dir / name).wstring();
        j.format = format;
        j.info.create_time_us = 1'700'000'000'000'000ull + base;
        j.info.message_count = count;
        j.info.disk = 0;
        j.info.partition = 1;
        j.info.file_index = file_index;
        j.base_offset_us = base;
        return j;
    }

    // The result of push_frame is ignored here, so a refused frame shows up only in the counts or
    // as a timeout. Tests about refusal call push_frame themselves.
    void push_can(uint64_t t, uint32_t id) {
        can_frame_record f = can_frame(t, id);
        worker->push_frame(1, sizeof f, &f);
    }

    // Returns false if the state is not reached in time, so callers must assert the result.
    bool wait_state(int state) {
        return eventually([&] { return worker->status().state == state; });
    }

    temp_dir dir;
    manual_steady_clock clock;
    std::mutex m;
    std::vector<std::string> sent;
    std::atomic<bool> start_ok{true}, stop_ok{true};
    // Declared last and therefore destroyed first: the hooks use the mutex, the list and the flags
    // above, and these must outlive the worker.
    std::unique_ptr<export_worker> worker;
};

// With an expected count of zero the export completes inside start(), so the state is read without
// waiting and no command is sent to the device.
TEST_F(worker_test, empty_file_completes_without_export_start) {
    for (int32_t format : {export_format_asc, export_format_blf}) {
        const std::string name = format == export_format_asc ? "empty.asc" : "empty.blf";
        ASSERT_TRUE(worker->start({job(name, 0, format)}));
        EXPECT_EQ(worker->status().state, export_completed);
        EXPECT_TRUE(commands().empty());
        ASSERT_TRUE(std::filesystem::exists(dir / name));
    }
    const auto lines = read_lines(dir / "empty.asc");
    // Two lines are the bare header. Later tests count on this: an ASC file with n frames has n +
    // 2 lines, and frame i is at index i + 2.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "base hex timestamps absolute");
}

TEST_F(worker_test, last_expected_frame_completes_and_times_count_from_first_frame) {
    ASSERT_TRUE(worker->start({job("three.asc", 3, export_format_asc)}));
    ASSERT_EQ(worker->status().state, export_requested);
    EXPECT_EQ(commands(), std::vector<std::string>{"start 0/1/1"});
    worker->on_start_response(true, 0, 1, 1);
    EXPECT_EQ(worker->status().state, export_receiving);
    // The first frame is the zero point, whatever its own time. 5,001,000 is 1000 microseconds
    // later, so it is written at 0.250000 + 0.001000 = 0.251000.
    push_can(5'000'000, 0x100);
    push_can(5'001'000, 0x101);
    push_can(4'000'000, 0x102);  // earlier than the first: written at the base offset
    ASSERT_TRUE(wait_state(export_completed));
    // Comparing the counter as well as the state shows that the late answer did not touch the
    // status at all.
    const uint64_t changes = worker->status().change_count;
    worker->on_stop_response(false);  // the replay's own end arrives after completion
    EXPECT_EQ(worker->status().change_count, changes);
    EXPECT_EQ(worker->status().progress, 1.0f);

    const auto lines = read_lines(dir / "three.asc");
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 tests only the start of the line, so this is a prefix check; the
    // payload after it is left open.
    EXPECT_EQ(lines[2].rfind("0.250000 1 100 Rx d 2", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("0.251000 1 101 Rx d 2", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4].rfind("0.250000 1 102 Rx d 2", 0), 0u) << lines[4];
}

// Only the replay of the requested file enters a job: a live GPS fix that the device sends
// before it has accepted the export start, or after the replay's end answer, is no frame of it.
TEST_F(worker_test, frames_outside_the_accepted_replay_never_enter_the_file) {
    // Were this fix let in before the first CAN frame, it would become the zero point and the
    // times checked below would no longer start at 0.250000. Let in at the end, it would fill the
    // missing third place and the export would wrongly complete.
    gps_record live{};
    live.timestamp = 90'000'000;
    live.satellites = 7;
    ASSERT_TRUE(worker->start({job("gated.asc", 3, export_format_asc)}));
    EXPECT_FALSE(worker->push_frame(frame_gps, sizeof live, &live));
    EXPECT_EQ(worker->status().state, export_requested);
    worker->on_start_response(true, 0, 1, 1);
    push_can(5'000'000, 0x100);
    push_can(5'001'000, 0x101);
    worker->on_stop_response(false);  // the replay ends one frame short
    EXPECT_FALSE(worker->push_frame(frame_gps, sizeof live, &live));
    ASSERT_TRUE(wait_state(export_failed));
    EXPECT_EQ(worker->status().failure, failure_count_mismatch);
    EXPECT_EQ(worker->status().frames_received, 2u);
    const auto lines = read_lines(dir / "gated_incomplete.asc");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].rfind("0.250000 1 100 Rx d 2", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("0.251000 1 101 Rx d 2", 0), 0u) << lines[3];
}

TEST_F(worker_test, end_of_data_short_of_the_count_fails_with_both_numbers) {
    // The second job waits behind the first. The failure drops it before its file is created,
    // which the last check shows.
    ASSERT_TRUE(
        worker->start({job("short.asc", 3, export_format_asc), job("next.asc", 1, export_format_asc, 2)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(10, 1);
    push_can(20, 2);
    worker->on_stop_response(false);
    ASSERT_TRUE(wait_state(export_failed));
    const export_status s = worker->status();
    EXPECT_EQ(s.failure, failure_count_mismatch);
    EXPECT_EQ(s.frames_received, 2u);
    EXPECT_EQ(s.frames_expected, 3u);
    EXPECT_EQ(s.queued_jobs, 0u);                                    // the rest of the batch is dropped
    EXPECT_EQ(read_lines(dir / "short_incomplete.asc").size(), 4u);  // the partial file stays, marked
    EXPECT_FALSE(std::filesystem::exists(dir / "next.asc"));
}

// Each row starts an export and gives one answer while it is still waiting for the start answer.
// An error in the stop answer therefore ends an export that never began receiving.
TEST_F(worker_test, device_answers_end_the_export_as_described) {
    struct row {
        const char* name;
        std::function<void(export_worker&)> act;
        int state;
        int failure;
    };
    // The last row names file 9 while the job asks for file 1. A rejection is matched by its file
    // numbers, so the export stays in the requested state.
    const std::vector<row> rows = {
        {"rejected", [](export_worker& w) { w.on_start_response(false, 0, 1, 1); }, export_failed,
         failure_start_rejected},
        {"stop answer with error", [](export_worker& w) { w.on_stop_response(true); }, export_failed,
         failure_stream_ended},
        {"rejection for another file is ignored",
         [](export_worker& w) { w.on_start_response(false, 0, 1, 9); }, export_requested, failure_none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(worker->start({job(std::string(r.name) + ".blf", 5, export_format_blf)}));
        r.act(*worker);
        if (r.state == export_failed) {
            EXPECT_TRUE(wait_state(export_failed));  // handled after what came before it
        }
        EXPECT_EQ(worker->status().state, r.state);
        EXPECT_EQ(worker->status().failure, r.failure);
        worker->stop_export(false);
    }
}

TEST_F(worker_test, start_not_sent_fails_and_open_failure_fails) {
    start_ok = false;
    EXPECT_FALSE(worker->start({job("unsent.asc", 5, export_format_asc)}));
    EXPECT_EQ(worker->status().failure, failure_start_not_sent);
    start_ok = true;

    // A path under a regular file can never be created, whoever runs the test.
    { std::ofstream(dir / "plain") << "x"; }
    // Both writers must report the failure from start() itself, since the path needs a directory
    // where a regular file stands.
    for (int32_t format : {export_format_asc, export_format_blf}) {
        logger_export_job_t j = job("plain/sub.out", 5, format);
        EXPECT_FALSE(worker->start({j}));
        EXPECT_EQ(worker->status().state, export_failed);
        EXPECT_EQ(worker->status().failure, failure_open);
    }
    // The one entry is from the unsent attempt above, which the hook recorded before returning
    // false. The two open failures added none, so the output is opened before the device is asked
    // for anything.
    EXPECT_EQ(commands(), std::vector<std::string>{"start 0/1/1"});
    EXPECT_FALSE(worker->busy_or_open());
}

TEST_F(worker_test, second_start_while_busy_leaves_the_running_export_alone) {
    ASSERT_TRUE(worker->start({job("a.asc", 2, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(1, 1);
    // Waits until the frame has been counted, so the second start meets an export that is in the
    // middle of receiving.
    ASSERT_TRUE(eventually([&] { return worker->status().frames_received == 1; }));
    // The refusal must come before any output is created, and the first job must still accept its
    // second frame: two header lines and two frames make the four lines checked below.
    EXPECT_FALSE(worker->start({job("b.asc", 2, export_format_asc, 2)}));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.asc"));
    push_can(2, 2);
    ASSERT_TRUE(wait_state(export_completed));
    EXPECT_EQ(read_lines(dir / "a.asc").size(), 4u);
}

// Three ways out of a user stop: the device confirms it, the command cannot be sent, or the device
// answers with an error.
TEST_F(worker_test, user_stop_waits_for_the_device_unless_the_stop_cannot_be_sent) {
    ASSERT_TRUE(worker->start({job("stop1.asc", 100, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(1, 1);
    worker->stop_export(true);
    EXPECT_EQ(worker->status().state, export_stopping);
    EXPECT_EQ(commands().back(), "stop 0/1/1");
    const can_frame_record late = can_frame(2, 2);
    EXPECT_FALSE(worker->push_frame(1, sizeof late, &late));  // dropped
    worker->on_stop_response(false);
    EXPECT_EQ(worker->status().state, export_stopped);

    // When the stop command cannot be sent no answer will follow, so the export must reach the
    // stopped state at once instead of waiting in stopping.
    stop_ok = false;
    ASSERT_TRUE(worker->start({job("stop2.asc", 100, export_format_asc)}));
    worker->stop_export(true);
    EXPECT_EQ(worker->status().state, export_stopped);

    // A stopping export whose device reports an error ends as failed.
    stop_ok = true;
    ASSERT_TRUE(worker->start({job("stop3.asc", 100, export_format_asc)}));
    worker->stop_export(true);
    worker->on_stop_response(true);
    EXPECT_EQ(worker->status().state, export_failed);
    EXPECT_EQ(worker->status().failure, failure_stream_ended);
}

TEST_F(worker_test, frames_of_an_older_request_never_reach_the_next_file) {
    ASSERT_TRUE(worker->start({job("old.asc", 10, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(1, 0x11);
    worker->stop_export(true);
    // A new job is accepted while the stop answer of the old one is still outstanding, so two
    // requests' answers can now arrive mixed.
    ASSERT_TRUE(worker->start({job("new.asc", 2, export_format_asc, 2)}));
    // The answers of the stopped request arrive late and are ignored.
    worker->on_start_response(true, 0, 1, 1);
    // This answer carries no file numbers, so it can be told apart only by which request still has
    // an answer due. Taken for the new export, it would end it before its first frame.
    worker->on_stop_response(false);
    EXPECT_EQ(worker->status().state, export_requested);
    worker->on_start_response(true, 0, 1, 2);
    push_can(100, 0x21);
    push_can(200, 0x22);
    ASSERT_TRUE(wait_state(export_completed));
    const auto lines = read_lines(dir / "new.asc");
    ASSERT_EQ(lines.size(), 4u);
    // The old file's frame had id 11. Two frames with ids 21 and 22 in a four-line file show that
    // it was neither written nor counted.
    EXPECT_NE(lines[2].find(" 21 "), std::string::npos);
    EXPECT_NE(lines[3].find(" 22 "), std::string::npos);
}

// A session closed before the device's answers came, then a replay of the same file on the
// next session: its own answers end it.
TEST_F(worker_test, answers_a_closed_link_still_owed_are_not_taken_for_the_next_ones) {
    // Complete before the end answer; the link then closes.
    ASSERT_TRUE(worker->start({job("first.asc", 1, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(10, 1);
    ASSERT_TRUE(wait_state(export_completed));
    // Stopped by the user before the start answer came.
    ASSERT_TRUE(worker->start({job("second.asc", 5, export_format_asc)}));
    // At this point both the start and the stop answer of this request are missing, and so is the
    // end answer of the completed one before it.
    worker->stop_export(true);
    worker->service();
    // All three requests name file 0/1/1, so their answers look alike. Closing the link must clear
    // what was still awaited, or the third export's own answers would be discarded as late ones.
    worker->link_closed();

    ASSERT_TRUE(worker->start({job("third.asc", 3, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    EXPECT_EQ(worker->status().state, export_receiving);
    push_can(20, 2);
    // One frame of three has arrived, so this answer must end the export with a count mismatch. If
    // it were ignored as an old one, the export would stay in receiving.
    worker->on_stop_response(false);
    ASSERT_TRUE(wait_state(export_failed));
    EXPECT_EQ(worker->status().failure, failure_count_mismatch);
    EXPECT_EQ(worker->status().frames_received, 1u);
}

TEST_F(worker_test, silent_replay_fails_after_thirty_seconds_and_asks_the_device_to_stop) {
    // Once while waiting for the start answer, once in the middle of the frames.
    for (bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "receiving" : "requested");
        ASSERT_TRUE(worker->start({job(accepted ? "silent2.blf" : "silent1.blf", 10, export_format_blf)}));
        if (accepted) {
            worker->on_start_response(true, 0, 1, 1);
            push_can(1, 1);
            // The frame must have been handled before the clock moves, so that the silence is
            // measured from it.
            ASSERT_TRUE(eventually([&] { return worker->status().frames_received == 1; }));
        }
        clock.advance(29s);
        // The clock above is set by hand, but the worker's looks at it happen in real time.
        // Without this pause the export could still be busy merely because nobody had checked the
        // 29 seconds yet.
        std::this_thread::sleep_for(250ms);  // the worker looks at least every 100 ms
        EXPECT_TRUE(worker->busy());
        // Now 31 seconds in total, past the limit of 30.
        clock.advance(2s);
        ASSERT_TRUE(wait_state(export_failed));
        EXPECT_EQ(worker->status().failure, failure_stream_ended);
        const size_t before = commands().size();
        // The stop command goes out from service(), not at the moment of failure: the list grows
        // by exactly one across this call.
        worker->service();
        ASSERT_EQ(commands().size(), before + 1);
        EXPECT_EQ(commands().back(), "stop 0/1/1");
    }
    // The next export works.
    ASSERT_TRUE(worker->start({job("after.asc", 1, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(1, 1);
    EXPECT_TRUE(wait_state(export_completed));
}

TEST(frame_queue_test, full_queue_holds_the_sender_until_room_or_discard) {
    // Room for four entries; the byte limit of 1 MiB is far out of reach here, so only the count
    // matters.
    frame_queue q(frame_queue_limits{4, 1u << 20});
    auto batch = [](uint64_t id, int frames) {
        frame_batch b;
        b.request_id = id;
        for (int i = 0; i < frames; ++i) {
            can_frame_record f = can_frame(id, 1);
            b.append_copy(frame_can, &f, sizeof f);
        }
        return b;
    };
    auto push = [&](uint64_t id, int frames) {
        frame_batch b = batch(id, frames);
        // The batch must come back empty whether it was queued or refused, so a sender can refill
        // it without clearing it.
        const bool queued = q.push(b);
        EXPECT_TRUE(b.empty());
        return queued;
    };
    EXPECT_FALSE(push(7, 1));  // nothing accepted yet
    q.set_active(7);
    ASSERT_TRUE(push(7, 3));
    // An entry without payload takes a place too: three frames and this one fill the four.
    ASSERT_TRUE(q.push_one(frame_can, 7, nullptr, 0));
    // The queue is full now, yet this must return at once. If a foreign request waited for room,
    // this single-threaded part of the test would hang.
    EXPECT_FALSE(push(8, 1));  // another request never waits
    EXPECT_EQ(q.size(), 4u);

    for (bool drain : {true, false}) {
        SCOPED_TRACE(drain ? "drained" : "discarded");
        // The fill loop below tops the queue up to four whatever the previous round left behind,
        // so both rounds begin with a full queue.
        q.set_active(7);
        while (q.size() < 4) ASSERT_TRUE(push(7, 1));
        // -1 means that push has not returned, 1 that the batch was queued, 0 that it was refused.
        std::atomic<int> result{-1};
        std::thread sender([&] { result = push(7, 2) ? 1 : 0; });
        // Waits until the sender is really held in push. Otherwise the -1 checked next could just
        // mean that the thread had not started.
        ASSERT_TRUE(eventually([&] { return q.waiting_pushers() == 1; }));
        EXPECT_EQ(result.load(), -1);
        std::deque<frame_batch> out;
        if (drain) {
            ASSERT_TRUE(q.pop(out, 100ms));
            // A single pop takes everything queued, and the held batch of two is not among it.
            size_t frames = 0;
            for (const frame_batch& b : out) frames += b.size();
            EXPECT_EQ(frames, 4u);
            q.recycle(out);
        } else {
            q.discard();
        }
        // Only after the pop or the discard can the sender return; joining earlier would hang.
        sender.join();
        EXPECT_EQ(result.load(), drain ? 1 : 0);
    }
    // A batch larger than the limits still goes into an empty queue.
    std::deque<frame_batch> out;
    q.pop(out, 0ms);
    q.set_active(7);
    // Nine entries exceed the limit of four even when nothing is queued. Without this exception
    // such a batch would wait forever for room that cannot appear.
    EXPECT_TRUE(push(7, 9));
}

TEST_F(worker_test, small_queue_slows_the_sender_but_keeps_every_frame_in_order) {
    make(frame_queue_limits{8, 1u << 20});
    // 20000 frames through eight places make the sender wait again and again. At one microsecond
    // apart the last is written at 0.269999, so the "0." in the expected text holds for every
    // line.
    constexpr uint32_t n = 20000;
    ASSERT_TRUE(worker->start({job("many.asc", n, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    std::thread sender([&] {
        for (uint32_t i = 0; i < n; ++i) push_can(1000 + i, i & 0x7FF);
    });
    sender.join();
    ASSERT_TRUE(wait_state(export_completed));
    const auto lines = read_lines(dir / "many.asc");
    ASSERT_EQ(lines.size(), n + 2);
    // Steps of 997 sample 21 lines over the whole file. For i = 2991 the expected start is
    // "0.252991 1 3B0 Rx", since 2991 & 0x7FF is 944, or 3B0 in hex.
    for (uint32_t i = 0; i < n; i += 997) {
        char expect[64];
        std::snprintf(expect, sizeof expect, "0.%06u 1 %X Rx", 250000 + i, i & 0x7FF);
        ASSERT_EQ(lines[i + 2].rfind(expect, 0), 0u) << lines[i + 2];
    }
}

// The same mixed frames handed over one at a time and in batches, through a queue smaller than
// one batch: the files are identical and complete, and the device's end answer coming right
// behind the last batch is handled after it.
TEST_F(worker_test, batched_and_single_hand_offs_write_the_same_files) {
    make(frame_queue_limits{8, 64u << 10});
    constexpr uint32_t n = 5000;
    std::vector<uint8_t> eth_bytes(1700);
    for (size_t i = 0; i < eth_bytes.size(); ++i) eth_bytes[i] = static_cast<uint8_t>(i * 7);
    auto deliver = [&](export_worker::frame_batcher& frames, uint32_t i) {
        const uint64_t t = 1000 + 10ull * i;
        // Of every nine frames one is LIN, one GPS, one Ethernet and six are CAN, whose length
        // follows the remainder: 0, 1, 2, 4, 6 or 8 bytes.
        switch (i % 9) {
        case 3: {
            lin_frame_record lin{};
            lin.timestamp = t;
            lin.id = static_cast<uint8_t>(i);
            lin.dlc = 8;
            frames.add(frame_lin, sizeof lin, &lin);
            break;
        }
        case 5: {
            gps_record gps{};
            gps.timestamp = t;
            gps.satellites = 9;
            frames.add(frame_gps, sizeof gps, &gps);
            break;
        }
        case 7: {
            eth_frame_event ev{};
            ev.timestamp = t;
            // Only frames with i % 9 == 7 get here: i = 3400 gives length 0, and i = 1699 gives
            // 1699, which is over the cut.
            ev.length = static_cast<uint16_t>(i % 1700);  // empty, short, and cut at 1612
            ev.data = eth_bytes.data();
            ev.sequence = i;
            frames.add_eth(ev);
            break;
        }
        default: {
            const can_frame_record f = can_frame(t, i & 0x7FF, static_cast<uint8_t>(i % 9));
            frames.add(frame_can, sizeof f, &f);
        }
        }
    };
    for (int32_t format : {export_format_asc, export_format_blf}) {
        const std::string ext = format == export_format_asc ? ".asc" : ".blf";
        for (bool batched : {false, true}) {
            SCOPED_TRACE(ext + (batched ? " batched" : " single"));
            ASSERT_TRUE(worker->start({job((batched ? "batched" : "single") + ext, n, format)}));
            worker->on_start_response(true, 0, 1, 1);
            export_worker::frame_batcher frames(*worker);
            frames.set_batching(batched);
            for (uint32_t i = 0; i < n; ++i) {
                deliver(frames, i);
                // Flushes after frames 1499, 2999 and 4499; the last 500 are left to the flush
                // behind the loop.
                if (i % 1500 == 1499) frames.flush();  // the end of a delivered batch
            }
            // Must come before the end answer: frames still held in the batcher would arrive too
            // late and the export would end short of its count.
            frames.flush();
            worker->on_stop_response(false);
            ASSERT_TRUE(wait_state(export_completed)) << worker->status().failure;
            EXPECT_EQ(worker->status().frames_received, n);
        }
        EXPECT_EQ(qm_test::read_text(dir / ("batched" + ext)), qm_test::read_text(dir / ("single" + ext)));
        if (format == export_format_blf) {
            EXPECT_EQ(qm_test::read_text(dir / "batched.eth.pcap"),
                      qm_test::read_text(dir / "single.eth.pcap"));
        }
    }
    // All four frame kinds count here: each of the 5000 frames has exactly one line in the ASC
    // file, empty Ethernet frames included.
    EXPECT_EQ(read_lines(dir / "batched.asc").size(), n + 2);
}

TEST_F(worker_test, capture_bytes_lost_at_close_fail_the_export) {
    // Three small Ethernet frames stay in the capture's buffer until the file is closed; a
    // file-size limit below their size makes only that last write fail.
    auto limit = std::make_unique<qm_os::scoped_file_size_limit>(2048);
    ASSERT_TRUE(limit->active());

    ASSERT_TRUE(worker->start({job("eth.blf", 3, export_format_blf)}));
    worker->on_start_response(true, 0, 1, 1);
    for (uint64_t i = 0; i < 3; ++i) {
        // The queued Ethernet copy: timestamp at 8, frame length at 32, frame bytes from 34.
        uint8_t e[1648] = {};
        const uint64_t t = 1000 + i;
        const uint16_t length = 1000;
        std::memcpy(e + 8, &t, sizeof t);
        std::memcpy(e + 32, &length, sizeof length);
        // Three frames of 1000 bytes come to 3000, above the limit of 2048.
        worker->push_frame(frame_eth, sizeof e, e);
    }
    // The result is kept and asserted only after the limit is lifted, so that reporting a failure
    // is not itself subject to the limit.
    const bool failed = wait_state(export_failed);
    limit.reset();
    ASSERT_TRUE(failed) << "state " << worker->status().state;
    // The code for a failure at closing, as opposed to failure_write, which the full-disk test
    // expects while frames are still coming in.
    EXPECT_EQ(worker->status().failure, failure_finalize);
}

// A full disk at several sizes (a file-size limit stands in for it; the signal it raises is
// ignored so the write itself fails): each file ends at its last whole line, container or
// record, is marked incomplete, and readers we did not write read all of it.
TEST_F(worker_test, full_disk_leaves_files_that_end_at_their_last_whole_unit) {
    if (!qm_test::python_can_available()) GTEST_SKIP() << "python-can is not installed";
    struct row {
        int32_t format;
        uint64_t limit;
    } rows[] = {{export_format_asc, 96 << 10},
                {export_format_asc, 1 << 20},
                {export_format_blf, 96 << 10},
                {export_format_blf, 300 << 10},
                {export_format_blf, 1 << 20}};
    // More frames than can fit: even 1 MiB leaves under three bytes for each, and each carries
    // eight bytes of hardly compressible data. The export therefore cannot complete before the
    // limit is hit.
    constexpr uint32_t n = 400000;
    std::vector<uint8_t> eth(1648, 0);
    for (const row& r : rows) {
        const bool asc = r.format == export_format_asc;
        const std::string name = "full" + std::to_string(r.limit >> 10) + (asc ? ".asc" : ".blf");
        SCOPED_TRACE(name);
        auto limit = std::make_unique<qm_os::scoped_file_size_limit>(r.limit);
        ASSERT_TRUE(limit->active());
        ASSERT_TRUE(worker->start({job(name, n, r.format)}));
        worker->on_start_response(true, 0, 1, 1);
        uint64_t x = 88172645463325252ull;  // data that compresses badly, so containers fill the disk
        // Leaves the loop as soon as the export has failed, rather than pushing the remaining
        // frames at a finished job.
        for (uint32_t i = 0; i < n && worker->busy(); ++i) {
            // A xorshift step, which makes a new pseudo-random value from the last. The seed must
            // not be zero, as zero would only ever yield zero.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            if (!asc && i % 16 == 0) {
                // Only the low four bytes of the time are written; the upper four stay zero from
                // the buffer's initial fill.
                std::memcpy(eth.data() + 8, &i, 4);
                const uint16_t len = 60 + i % 200;
                std::memcpy(eth.data() + 32, &len, 2);
                std::memcpy(eth.data() + 34, &x, 8);
                worker->push_frame(frame_eth, uint16_t(eth.size()), eth.data());
                continue;
            }
            can_frame_record f = can_frame(i, uint32_t(x & 0x7FF), 8);
            std::memcpy(f.data, &x, 8);
            worker->push_frame(frame_can, sizeof f, &f);
        }
        ASSERT_TRUE(wait_state(export_failed));
        limit.reset();
        const export_status st = worker->status();
        EXPECT_EQ(st.failure, failure_write);
        // The last four characters are the extension, so "full96.asc" is expected as
        // "full96_incomplete.asc".
        const std::filesystem::path kept =
            dir / (name.substr(0, name.size() - 4) + "_incomplete" + name.substr(name.size() - 4));
        EXPECT_EQ(std::filesystem::path(st.partial_output), kept);
        EXPECT_FALSE(std::filesystem::exists(dir / name));
        int status = -1;
        const auto dump = qm_test::python_can_dump(asc ? "asc" : "blf", kept, &status);
        EXPECT_EQ(status, 0) << (dump.empty() ? "" : dump.back());
        ASSERT_FALSE(dump.empty());
        // The last line of the dump holds the number of messages read, behind its first space.
        const size_t read = std::stoul(dump.back().substr(dump.back().find(' ') + 1));
        EXPECT_GT(read, 0u);
        if (asc) {
            const std::string text = qm_test::read_text(kept);
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        } else {
            // The search starts at 7, just behind "HEADER ", and so cuts the first line after its
            // number. The count in the file's header must equal the messages actually read, even
            // though the disk was full when the file was closed.
            EXPECT_EQ(dump.front().substr(0, dump.front().find(' ', 7)), "HEADER " + std::to_string(read));
            const auto pcap = dir / (name.substr(0, name.size() - 4) + "_incomplete.eth.pcap");
            bool clean = false;
            EXPECT_GT(pcap_records(pcap, &clean), 0u);
            EXPECT_TRUE(clean);
        }
        worker->service();
        EXPECT_EQ(commands().back(), "stop 0/1/1");  // the device is told to stop the replay
    }
    // The next export works.
    ASSERT_TRUE(worker->start({job("fine.asc", 2, export_format_asc)}));
    worker->on_start_response(true, 0, 1, 1);
    push_can(1, 1);
    push_can(2, 2);
    EXPECT_TRUE(wait_state(export_completed));
    // The path kept from the failed export before must not linger in the status of a successful
    // one.
    EXPECT_TRUE(worker->status().partial_output.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "fine.asc"));
}

// A file that received no frame is removed; a partial one is kept under a marked name.
TEST_F(worker_test, failed_or_stopped_exports_leave_no_empty_file_and_mark_partial_ones) {
    for (int32_t format : {export_format_asc, export_format_blf}) {
        const std::string ext = format == export_format_asc ? ".asc" : ".blf";
        ASSERT_TRUE(worker->start({job("rejected" + ext, 5, format)}));
        worker->on_start_response(false, 0, 1, 1);
        ASSERT_TRUE(wait_state(export_failed));
        EXPECT_FALSE(std::filesystem::exists(dir / ("rejected" + ext)));
        EXPECT_TRUE(worker->status().partial_output.empty());

        ASSERT_TRUE(worker->start({job("stopped" + ext, 5, format)}));
        worker->on_start_response(true, 0, 1, 1);
        push_can(10, 1);
        push_can(20, 2);
        // Both frames must have been counted before the stop, or there might be no partial file to
        // keep.
        ASSERT_TRUE(eventually([&] { return worker->status().frames_received == 2; }));
        worker->stop_export(true);
        // The file already has its marked name when stop_export returns, before the device has
        // answered.
        EXPECT_FALSE(std::filesystem::exists(dir / ("stopped" + ext)));
        EXPECT_TRUE(std::filesystem::exists(dir / ("stopped_incomplete" + ext)));
        EXPECT_EQ(std::filesystem::path(worker->status().partial_output), dir / ("stopped_incomplete" + ext));
        worker->on_stop_response(false);
        ASSERT_TRUE(wait_state(export_stopped));
    }
    // The mark goes before the first dot of the file name, not the last, so that ".eth.pcap" stays
    // whole. The dot in the directory "b.c" must not count, which the name without an extension
    // shows as well.
    EXPECT_EQ(incomplete_path_for("/a/b.c/name.eth.pcap"),
              std::filesystem::path("/a/b.c/name_incomplete.eth.pcap"));
    EXPECT_EQ(incomplete_path_for("/a/b.c/name"), std::filesystem::path("/a/b.c/name_incomplete"));
}

}  // namespace
