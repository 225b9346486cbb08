// Every fault of a search, delete or export ends in its message, and the same workbench then
// exports the next file completely.

#include <set>

#include "emulator_session.h"
#include "pcap_read.h"
#include "qm_gui/text_logger.h"
#include "qm_os/resources.h"
#include "qm_os/environment.h"

using namespace files_test;
using namespace qm_logger;
using namespace std::chrono_literals;

namespace {

class ExportFaults : public ::testing::Test {
public:
    void SetUp() override {
        healthy = std::make_unique<emulator>(with(content.args(), {"--name", "healthy"}));
        ASSERT_GT(healthy->port(), 0);
    }
    void TearDown() override { s.wb.reset(); }

    static std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    // Moves the open workbench over to `endpoint` (Stop, scan, Start), keeping every object.
    // Unless told the logger never answers a status request, waits for its first answer.
    bool reconnect(const std::string& endpoint, const std::string& name, bool status_answers = true) {
        if (!s.wb) return s.open({endpoint}, name);
        s.wb->close_session();
        qm_os::set_environment("QMDEV_BASE_DEVICES", endpoint);
        s.wb->api->scan();
        int index = -1;
        for (size_t i = 0; i < s.wb->api->devices.size(); ++i) {
            const char* n = s.wb->api->devices[i].ability.name;
            if (n && name == n) index = static_cast<int>(i);
        }
        if (index < 0) return false;
        s.wb->api->select_device(index);
        s.clock.advance(std::chrono::seconds(1));  // the panel's next status poll is due
        return s.wb->open_session() == 0 && (!status_answers || s.status_known());
    }

    // The next export on the healthy logger completes with every frame.
    void expect_next_export_works() {
        ASSERT_TRUE(reconnect(healthy->endpoint(), "healthy"));
        ASSERT_TRUE(s.search(0));
        ASSERT_FALSE(s.files().empty());
        s.select({0});
        temp_dir dir;
        ASSERT_EQ(s.export_selected(1, dir.path()), s.completed_in(dir.path()));
        const auto f = s.files()[0].info;
        EXPECT_EQ(read_lines(dir / (format_utc_micros_for_file(f.create_time_us) + "_CAN (FD).asc")).size(),
                  f.message_count + 2u);
    }

    // Starts an export of the first file and waits until `frames` frames were written.
    void export_until(uint64_t frames, const std::filesystem::path& dir) {
        ASSERT_TRUE(s.search(0));
        s.select({0});
        s.logger().export_format = format;
        s.logger().export_dir = dir.wstring();
        s.logger().start_selected_export();
        ASSERT_TRUE(s.pump_until([&] {
            const export_status st = s.logger().worker.status();
            return st.state == export_receiving && st.frames_received >= frames;
        }));
    }

    // What an export of the first file left in `out`, after its end message `m`: every frame in
    // the files of their described names, or the frames received in the partial file the
    // message names, or nothing when no frame arrived.
    void expect_left_on_disk(const std::string& m) {
        const std::string label = "\n" + s.tr(qm_gui_txt::partial_file);
        const size_t at = m.find(label);
        const bool complete = m.substr(0, m.find('\n')) == s.tr(qm_gui_txt::export_completed);
        if (!complete && at == std::string::npos) {
            EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "no frame arrived";
            return;
        }
        // The first stored file of the first partition (a lost session has emptied the list).
        file_info f{};
        f.create_time_us = qm_emu::initial_file_start_us(0, 0, 0);
        f.message_count = content.frames;
        std::filesystem::path file;
        uint64_t frames = f.message_count;
        if (complete) {
            EXPECT_EQ(m, s.completed_in(out.path()));
            file = out / (format_utc_micros_for_file(f.create_time_us) + "_CAN (FD)" +
                          (format == 1 ? ".asc" : ".blf"));
        } else {
            file = m.substr(at + label.size());
            EXPECT_EQ(file.parent_path(), out.path());
            EXPECT_EQ(file.filename().string(), format_utc_micros_for_file(f.create_time_us) +
                                                    "_CAN (FD)_incomplete" + (format == 1 ? ".asc" : ".blf"));
            frames = s.logger().worker.status().frames_received;
            EXPECT_GT(frames, 0u);
        }
        expect_readable(file, content.spec_of(f), frames);
    }

    // `file` and the capture beside it, read by readers we did not write (python-can, libpcap),
    // hold exactly the first `frames` frames of the stored file; nothing else is in its folder.
    static void expect_readable(const std::filesystem::path& file, const qm_emu::file_recipe& recipe,
                                uint64_t frames) {
        SCOPED_TRACE(file.string());
        size_t can = 0, eth = 0;
        {
            qm_emu::frame_generator g(recipe);
            auto fr = std::make_unique<qm_emu::gen_frame>();
            for (uint64_t i = 0; i < frames && g.next(*fr); ++i) {
                can += fr->kind == 1;
                eth += fr->kind == 4;
            }
        }
        const bool asc = file.extension() == ".asc";
        const std::filesystem::path capture = file.parent_path() / (file.stem().string() + ".eth.pcap");
        std::set<std::string> want{file.filename().string()};
        if (!asc && eth > 0) want.insert(capture.filename().string());
        std::set<std::string> got;
        for (const auto& e : std::filesystem::directory_iterator(file.parent_path()))
            got.insert(e.path().filename().string());
        EXPECT_EQ(got, want);
        if (asc) {
            EXPECT_EQ(read_lines(file).size(), frames + 2);
        }
        if (python_can_available()) {
            int status = -1;
            const auto dump = qm_test::python_can_dump(asc ? "asc" : "blf", file, &status);
            ASSERT_EQ(status, 0) << (dump.empty() ? "" : dump.back());
            EXPECT_EQ(dump.back(), "END " + std::to_string(can));
        }
        if (asc || eth == 0) return;
        bool clean = false;
        EXPECT_EQ(pcap_records(capture, &clean), eth);
        EXPECT_TRUE(clean) << "the capture ends at a whole record";
    }

    static void clear(const std::filesystem::path& dir) {
        for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    }

    emu_content content;
    int format = 1;
    std::unique_ptr<emulator> healthy;
    session s;
    temp_dir out;
};

TEST_F(ExportFaults, device_faults_end_in_their_message_and_leave_readable_files_and_the_next_export_works) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        int format;  // of the faulty export: 0 BLF (with its capture), 1 ASC
        std::function<std::string(ExportFaults&)> act;
        std::function<std::string(ExportFaults&)> want;
        bool status_answers = true;
    };
    auto export_first = [](ExportFaults& t) {
        if (!t.s.search(0)) return std::string("search failed");
        t.s.select({0});
        return t.s.export_selected(t.format, t.out.path());
    };
    // Stall: frames stop, no answer follows; the silence rule ends the job.
    auto silent_export = [](ExportFaults& t) {
        t.export_until(50, t.out.path());
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(t.s.logger().worker.status().frames_received, 50u);
        EXPECT_TRUE(t.s.logger().worker.busy());
        t.s.clock.advance(31s);
        return t.s.next_message();
    };
    // A lost link ends the export at once, with the frames received before it, and the session:
    // the toolbar is back at Start.
    auto lost_export = [](std::chrono::milliseconds limit) {
        return [limit](ExportFaults& t) {
            if (!t.s.search(0)) return std::string("search failed");
            t.s.select({0});
            const auto t0 = std::chrono::steady_clock::now();
            const std::string m = t.s.export_selected(t.format, t.out.path());
            EXPECT_LT(std::chrono::steady_clock::now() - t0, limit);
            const export_status st = t.s.logger().worker.status();
            EXPECT_EQ(st.failure, failure_link_lost);
            EXPECT_EQ(st.frames_received, 50u);
            EXPECT_FALSE(t.s.wb->api->opened);
            EXPECT_FALSE(t.s.wb->device_opened);
            return m;
        };
    };
    // A configuration transfer that the device answers with an error is reported as failed;
    // exports from the same logger are untouched by it.
    auto transfer_then_export = [export_first](bool upload) {
        return [export_first, upload](ExportFaults& t) {
            ui_logger& lg = t.s.logger();
            upload ? lg.start_config_upload() : lg.start_config_download();
            EXPECT_EQ(t.s.next_message(10s),
                      std::string(t.s.tr(upload ? qm_gui_txt::upload_config : qm_gui_txt::download_config)) +
                          " " + qm_gui_tr_lower(qm_gui_txt::failed_to_send_config_command, lg.language()));
            EXPECT_FALSE(lg.config_busy());
            return export_first(t);
        };
    };
    auto tr = [](const qm_gui_text& e) { return [&e](ExportFaults& t) { return t.s.tr(e); }; };
    const auto completed = tr(qm_gui_txt::export_completed);
    const std::vector<row> rows = {
        {"export start rejected",
         {"--reject-export"},
         0,
         export_first,
         tr(qm_gui_txt::failed_to_start_file_export)},
        {"short replay with a normal stop",
         {"--short-replay", "100"},
         1,
         export_first,
         [](ExportFaults& t) {
             return qm_gui_tr_fill(t.s.tr(qm_gui_txt::export_incomplete_frames), 100, t.content.frames);
         }},
        {"short replay ended with an error",
         {"--short-replay", "100", "--fail-command", "4"},
         0,
         export_first,
         tr(qm_gui_txt::export_stream_ended)},
        {"stall", {"--stall-after", "50"}, 1, silent_export, tr(qm_gui_txt::export_stream_ended)},
        {"connection dropped",
         {"--drop-after", "50"},
         0,
         lost_export(1000ms),
         tr(qm_gui_txt::connection_lost)},
        {"device silent but connected",
         {"--freeze-after", "50"},
         1,
         lost_export(7000ms),  // the 5 s silence limit and room
         tr(qm_gui_txt::connection_lost)},
        {"disk information error",
         {"--fail-command", "0"},
         1,
         [](ExportFaults& t) {
             t.s.logger().partition_index = 0;
             t.s.logger().begin_file_request(0);
             return t.s.next_message();
         },
         tr(qm_gui_txt::failed_to_query_files)},
        {"file information error",
         {"--fail-command", "2"},
         1,
         [](ExportFaults& t) {
             t.s.search(0);
             return t.s.next_message();
         },
         tr(qm_gui_txt::failed_to_query_files)},
        {"file answers that never come",
         {"--answer-delay-ms", "3000"},
         1,
         [](ExportFaults& t) {
             log_capture log;
             t.s.logger().partition_index = 0;
             t.s.logger().begin_file_request(0);
             t.s.pump();
             t.s.clock.advance(30s);  // exactly 30 s is still in time
             t.s.pump();
             EXPECT_FALSE(t.s.logger().message.open_request);
             t.s.clock.advance(1ms);
             std::string m = t.s.next_message(1000ms);
             EXPECT_EQ(log.count("file request timeout"), 1u);
             return m;
         },
         tr(qm_gui_txt::failed_to_query_files)},
        {"slow answers", {"--answer-delay-ms", "150"}, 0, export_first, completed},
        {"delete error",
         {"--fail-command", "12"},
         1,
         [](ExportFaults& t) {
             t.s.search(1);
             t.s.logger().delete_mode = 3;
             t.s.logger().delete_files();
             return t.s.next_message();
         },
         tr(qm_gui_txt::failed_to_delete_files)},
        {"export stop answered with an error",
         {"--fail-command", "4", "--rate", "2000"},
         0,
         [](ExportFaults& t) {
             t.export_until(20, t.out.path());
             t.s.logger().stop_export_request();
             return t.s.next_message();
         },
         tr(qm_gui_txt::export_stream_ended)},
        {"runtime status error",
         {"--fail-command", "14"},
         1,
         export_first,
         tr(qm_gui_txt::device_busy_stop_recording_export),
         false},
        // Malformed messages among the real ones are dropped: nothing of them reaches a file.
        {"malformed messages", {"--malformed"}, 0, export_first, completed},
        {"configuration read-back error", {"--fail-config", "2"}, 0, transfer_then_export(true), completed},
        {"configuration download refused", {"--fail-config", "1"}, 1, transfer_then_export(false), completed},
        {"configuration clear refused", {"--fail-config", "0"}, 0, transfer_then_export(false), completed},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        emulator faulty(with(with(content.args(), r.args), {"--name", "faulty"}));
        ASSERT_TRUE(reconnect(faulty.endpoint(), "faulty", r.status_answers));
        clear(out.path());
        format = r.format;
        const std::string m = r.act(*this);
        EXPECT_EQ(m.substr(0, m.find('\n')), r.want(*this));
        expect_left_on_disk(m);
        expect_next_export_works();
    }
}

TEST_F(ExportFaults, workbench_side_faults_end_in_their_message_and_the_next_export_works) {
    ASSERT_TRUE(reconnect(healthy->endpoint(), "healthy"));

    // An export directory that cannot hold files.
    { std::ofstream(out / "plain") << "x"; }
    ASSERT_TRUE(s.search(0));
    s.select({0});
    EXPECT_EQ(s.export_selected(1, out / "plain" / "sub"), s.tr(qm_gui_txt::failed_to_open_export_file));
    expect_next_export_works();

    // A full disk, by a file-size limit: the write fails, the partial file stays, the device is
    // told to stop the replay.
    {
        log_capture log;
        std::string m;
        {
            const qm_os::scoped_file_size_limit limit(16 * 1024);
            ASSERT_TRUE(limit.active());
            ASSERT_TRUE(s.search(0));
            s.select({0});
            m = s.export_selected(1, out.path());
        }
        const auto f = s.files()[0].info;
        const std::filesystem::path kept =
            out / (format_utc_micros_for_file(f.create_time_us) + "_CAN (FD)_incomplete.asc");
        EXPECT_EQ(
            m, s.tr(qm_gui_txt::export_write_failed) + "\n" + s.tr(qm_gui_txt::partial_file) + kept.string());
        EXPECT_EQ(s.logger().worker.status().failure, failure_write);
        s.pump();
        EXPECT_GE(log.count("cmd request send: cmd=4"), 1u);
        // Cut at its last whole line, within the limit.
        const std::string text = read_text(kept);
        EXPECT_LE(text.size(), 16u * 1024);
        EXPECT_GT(text.size(), 8u * 1024);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    }
    expect_next_export_works();

    // The list changed on the device between the search and Export Start (a recording adds a
    // file): nothing is exported.
    ASSERT_TRUE(s.search(0));
    const size_t listed = s.files().size();
    s.select({0});
    s.logger().request_record(true);
    ASSERT_TRUE(s.pump_until([&] {
        s.logger().request_runtime_status();
        std::this_thread::sleep_for(10ms);
        return s.logger().device_activity() == activity_recording;
    }));
    s.logger().request_record(false);
    ASSERT_TRUE(s.pump_until([&] {
        s.logger().request_runtime_status();
        std::this_thread::sleep_for(10ms);
        return s.logger().device_activity() == activity_idle;
    }));
    temp_dir changed;
    EXPECT_EQ(s.export_selected(1, changed.path()), s.tr(qm_gui_txt::file_list_changed));
    EXPECT_TRUE(std::filesystem::is_empty(changed.path()));
    EXPECT_EQ(s.files().size(), listed);  // left as shown until the user searches again
    expect_next_export_works();
}

TEST_F(ExportFaults, emulator_killed_mid_export_ends_it_within_a_second_and_start_works_again) {
    emulator doomed(with(content.args(), {"--rate", "2000", "--name", "doomed"}));
    ASSERT_TRUE(reconnect(doomed.endpoint(), "doomed"));
    export_until(100, out.path());
    doomed.kill_hard();
    const auto t0 = std::chrono::steady_clock::now();
    const std::string m = s.next_message();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    EXPECT_EQ(m.substr(0, m.find('\n')), s.tr(qm_gui_txt::connection_lost));
    const std::string label = "\n" + s.tr(qm_gui_txt::partial_file);
    ASSERT_NE(m.find(label), std::string::npos) << m;
    ASSERT_TRUE(s.pump_until([&] { return !s.wb->api->opened; }, 1000ms));
    EXPECT_FALSE(s.logger().worker.busy());
    // Every frame received before the crash is in the file the message names.
    const std::filesystem::path kept = m.substr(m.find(label) + label.size());
    EXPECT_EQ(read_lines(kept).size(), s.logger().worker.status().frames_received + 2);
    expect_next_export_works();
}

TEST_F(ExportFaults, second_export_while_one_runs_is_refused_and_a_user_stop_names_the_partial_file) {
    emulator slow(with(content.args(), {"--rate", "2000", "--name", "slow"}));
    ASSERT_TRUE(reconnect(slow.endpoint(), "slow"));
    export_until(10, out.path());
    s.logger().message.open_request = false;
    s.logger().start_selected_export();
    EXPECT_EQ(s.next_message(2000ms), s.tr(qm_gui_txt::device_busy_stop_recording_export));
    s.logger().stop_export_request();
    ASSERT_TRUE(s.pump_until([&] { return s.logger().worker.status().state == export_stopped; }));
    s.pump();
    ASSERT_TRUE(s.logger().message.open_request);
    const file_info f = s.files()[0].info;
    const auto partial = out / (format_utc_micros_for_file(f.create_time_us) + "_CAN (FD)_incomplete.asc");
    EXPECT_EQ(s.logger().message.text,
              s.tr(qm_gui_txt::export_stopped) + "\n" + s.tr(qm_gui_txt::partial_file) + partial.string());
    EXPECT_TRUE(std::filesystem::exists(partial));
    s.logger().message.open_request = false;
    EXPECT_FALSE(s.logger().progress.open);
    expect_next_export_works();
}

}  // namespace
