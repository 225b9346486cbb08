// Pure rules of the command protocol and the file list: request layouts, device activity,
// partitions, the verify comparison, output names and the status-line texts.
#include <cstring>

#include "export/logger_export_jobs.h"
#include "logger_log.h"
#include "logger_protocol.h"
#include "support.h"

using namespace qm_logger;
using namespace files_test;

namespace {

// Feeds hand-built values to the logger's protocol, naming and formatting functions and compares
// the results with fixed numbers and texts; no device takes part. Most tests work purely in
// memory, while the export-name test creates real files, because the names depend on what is
// already on disk. The tests share no data, but the log sink belongs to the whole program, so the
// test that swaps it puts the old one back. The u32_at helper counts its offset from the start of
// the request, not of the packet around it, and copies the bytes so that alignment does not
// matter.
uint32_t u32_at(const logger_v1_request_packet& p, size_t offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&p.request) + offset, sizeof v);
    return v;
}

TEST(protocol_test, requests_carry_their_fields_at_the_stated_offsets) {
    // The count 70000 does not fit in 16 bits: a field cut to that width would read back as 4464.
    auto exp = make_export_request(cmd_export_start, 1, 3, 70000);
    EXPECT_EQ(exp.valid, 1);
    EXPECT_EQ(exp.request.code, 3);
    EXPECT_EQ(exp.request.args[0], 1);
    EXPECT_EQ(exp.request.args[1], 3);
    EXPECT_EQ(u32_at(exp, 12), 70000u);
    EXPECT_EQ(u32_at(exp, 16), 0u);
    auto del = make_delete_request(2, 1, 5);
    EXPECT_EQ(del.request.code, 12);
    EXPECT_EQ(del.request.args[0], 2);
    EXPECT_EQ(del.request.args[1], 1);
    EXPECT_EQ(u32_at(del, 12), 5u);
    EXPECT_EQ(u32_at(make_delete_request(2, 3, 5), 12), 0u);  // "All" sends no count
    EXPECT_EQ(make_record_request(true, 1).request.code, 5);
    EXPECT_EQ(make_record_request(false, 1).request.args[0], 1);
    EXPECT_EQ(make_file_info_request(1, 4).request.args[1], 4);
    // The disk number is clamped to 0..1, so -3 gives 0 and 7 gives 1.
    EXPECT_EQ(request_disk(-3), 0);
    EXPECT_EQ(request_disk(1), 1);
    EXPECT_EQ(request_disk(7), 1);
}

TEST(protocol_test, device_activity_is_tested_in_order) {
    struct row {
        bool open, exporting, valid;
        uint8_t state, ready;
        int want;
    };
    // The rows are built so that several conditions hold at once and the earlier one has to win. A
    // closed session or an invalid status hides a running export, the export hides state 1, and
    // state 1 counts as recording even when the logger is not ready. Idle needs state 0 and ready
    // together; state 3 is busy although ready is 1.
    const row rows[] = {
        {false, true, true, 0, 1, activity_unknown},  {true, true, false, 0, 1, activity_unknown},
        {true, true, true, 1, 1, activity_exporting}, {true, false, true, 1, 0, activity_recording},
        {true, false, true, 0, 0, activity_busy},     {true, false, true, 3, 1, activity_busy},
        {true, false, true, 0, 1, activity_idle},
    };
    for (const row& r : rows) {
        runtime_status s{};
        s.state = r.state;
        s.logger_ready = r.ready;
        EXPECT_EQ(device_activity_of(r.open, r.exporting, r.valid, s), r.want)
            << r.open << r.exporting << r.valid << int(r.state) << int(r.ready);
    }
}

TEST(protocol_test, usable_partitions_and_file_counts) {
    disk_info d{};
    d.partition_count = 10;
    // A limit of 0 means no limit. The count of 10 is still cut to 8, which makes index 7 the last
    // usable partition.
    d.partition_limit = 0;
    d.partitions[7].file_count = 70;
    EXPECT_EQ(usable_partitions(d), 8);
    EXPECT_EQ(partition_file_count(d, 7), 70);
    EXPECT_EQ(partition_file_count(d, 8), 0);
    // The stored 70 files of partition 7 are still there, but with a limit of 3 the index is out
    // of range and reads as 0.
    d.partition_limit = 3;
    EXPECT_EQ(usable_partitions(d), 3);
    EXPECT_EQ(partition_file_count(d, 7), 0);
    d.partition_count = 0;
    EXPECT_EQ(usable_partitions(d), 0);
    EXPECT_STREQ(partition_type_name(1), "CAN (FD)");
    EXPECT_STREQ(partition_type_name(5), "GPS");
    EXPECT_STREQ(partition_type_name(6), "");
}

TEST(protocol_test, verify_compares_every_listed_field) {
    file_info base{};
    base.create_time_us = 1;
    base.message_count = 10;
    base.file_index = 3;
    std::vector<file_entry> list(2);
    list[0].info = base;
    list[1].info = base;
    list[1].info.file_index = 4;
    list[1].selected = 1;  // the selection is not part of the comparison
    std::vector<file_info> got = {list[0].info, list[1].info};
    EXPECT_TRUE(same_file_list(got, list));
    got[1].open_flag = 1;  // not compared
    EXPECT_TRUE(same_file_list(got, list));

    const std::vector<std::function<void(file_info&)>> changes = {
        [](file_info& f) { f.create_time_us++; }, [](file_info& f) { f.modify_date++; },
        [](file_info& f) { f.modify_time++; },    [](file_info& f) { f.message_count++; },
        [](file_info& f) { f.size_kb++; },        [](file_info& f) { f.disk++; },
        [](file_info& f) { f.partition++; },      [](file_info& f) { f.file_index++; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // A fresh copy for each change keeps the changes from adding up. The change goes into the
        // second entry, so a comparison that looked at the first one alone would miss it.
        std::vector<file_info> changed = got;
        changes[i](changed[1]);
        EXPECT_FALSE(same_file_list(changed, list)) << "change " << i;
    }
    // A shorter list differs even though the entry that is left still matches.
    got.pop_back();
    EXPECT_FALSE(same_file_list(got, list));
}

TEST(protocol_test, export_names_are_unique_and_never_overwrite) {
    temp_dir dir;
    // 2024-01-05 08:07:09.123456 UTC
    const uint64_t t = 1704442029ull * 1000000 + 123456;
    // Entries 0, 1 and 2 share one second, and entry 3 starts a second later. Entry 2 is not
    // selected, so three jobs are expected.
    std::vector<file_entry> list(4);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].info.create_time_us = t;
        list[i].info.file_index = static_cast<uint16_t>(10 + i);
        list[i].selected = 1;
    }
    list[2].selected = 0;
    list[3].info.create_time_us = t + 1'000'000;
    { std::ofstream(dir / "2024_1_5_ 8_7_9_CAN (FD).asc") << "kept"; }
    { std::ofstream(dir / "2024_1_5_ 8_7_9_CAN (FD)_f11.asc") << "kept"; }

    // Job 0 finds its plain name on disk and gets _1. Job 1 has the same start second, so it takes
    // _f plus its file index 11; that name is on disk as well and becomes _f11_1. Job 2 finds its
    // name free.
    auto jobs = build_export_jobs(list, dir.path().wstring(), "CAN (FD)", true);
    ASSERT_EQ(jobs.size(), 3u);
    auto name = [](const logger_export_job_t& j) {
        return std::filesystem::path(j.output_path).filename().string();
    };
    EXPECT_EQ(name(jobs[0]), "2024_1_5_ 8_7_9_CAN (FD)_1.asc");
    EXPECT_EQ(name(jobs[1]), "2024_1_5_ 8_7_9_CAN (FD)_f11_1.asc");
    EXPECT_EQ(name(jobs[2]), "2024_1_5_ 8_7_10_CAN (FD).asc");
    EXPECT_EQ(jobs[0].list_index, 0);
    // list_index counts positions in the whole list, so the unselected entry 2 leaves a gap and
    // the third job points at 3.
    EXPECT_EQ(jobs[2].list_index, 3);
    EXPECT_EQ(jobs[0].format, export_format_asc);
    EXPECT_EQ(jobs[0].base_offset_us, 123456u);
    EXPECT_EQ(read_text(dir / "2024_1_5_ 8_7_9_CAN (FD).asc"), "kept");

    auto blf = build_export_jobs(list, dir.path().wstring(), "", false);
    EXPECT_EQ(name(blf[0]), "2024_1_5_ 8_7_9.blf");
    EXPECT_EQ(name(blf[1]), "2024_1_5_ 8_7_9_f11.blf");
    // ASC keeps the part of the start time below a second, 123456 us, while BLF keeps the part
    // below a millisecond, 456 us.
    EXPECT_EQ(blf[0].base_offset_us, 456u);
    EXPECT_EQ(export_base_offset_us(1'700'000'000'123'456ull, true), 123456u);
    EXPECT_EQ(export_base_offset_us(1'700'000'000'123'456ull, false), 456u);

    // A capture on disk takes its BLF name as well: the job would truncate it. ASC jobs
    // write no capture, so it leaves their names alone.
    { std::ofstream(dir / "2024_1_5_ 8_7_10.eth.pcap") << "kept"; }
    { std::ofstream(dir / "2024_1_5_ 8_7_9_f11.eth.pcap") << "kept"; }
    blf = build_export_jobs(list, dir.path().wstring(), "", false);
    EXPECT_EQ(name(blf[0]), "2024_1_5_ 8_7_9.blf");
    EXPECT_EQ(name(blf[1]), "2024_1_5_ 8_7_9_f11_1.blf");
    EXPECT_EQ(name(blf[2]), "2024_1_5_ 8_7_10_1.blf");
    EXPECT_EQ(name(build_export_jobs(list, dir.path().wstring(), "", true)[2]), "2024_1_5_ 8_7_10.asc");

    for (auto& e : list) e.selected = 0;
    EXPECT_TRUE(build_export_jobs(list, dir.path().wstring(), "", true).empty());
}

TEST(protocol_test, status_texts) {
    // The input is in milliseconds: 3,723,000 is 3723 s, or 1 h 2 min 3 s. In the next case the
    // 999 ms are dropped and the hours grow to three digits.
    EXPECT_EQ(format_recorded_time(3'723'000), "01:02:03");
    EXPECT_EQ(format_recorded_time(360'000'000 + 999), "100:00:00");
    EXPECT_EQ(format_capacity(1023), "1023 B");
    // Units step by 1024: 1536 / 1024 is 1.50, and 1023 stays in whole bytes.
    EXPECT_EQ(format_capacity(1536), "1.50 KB");
    EXPECT_EQ(format_capacity(5ull << 20), "5.00 MB");
    EXPECT_EQ(format_capacity(3ull << 29), "1.50 GB");
}

TEST(protocol_test, log_lines_go_whole_to_the_replaceable_sink) {
    std::string got;
    // The sink holds a reference to the local string, so it has to be replaced before the test
    // returns.
    auto previous = set_log_sink([&](std::string_view line) { got += line; });
    log_line("cmd request send: cmd=2");
    write_debug_string("[qm_gui_logger] export start button clicked -> start_selected_export()\n");
    set_log_sink(previous);
    // log_line adds the prefix and the line end itself; write_debug_string passes on a text that
    // already has both.
    EXPECT_EQ(got,
              "[qm_gui_logger] cmd request send: cmd=2\n"
              "[qm_gui_logger] export start button clicked -> start_selected_export()\n");
}

}  // namespace
