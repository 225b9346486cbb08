// qmdev-export against the logger emulator: what it lists and writes is what the workbench lists
// and writes, byte for byte; every fault ends in its exit code and message; interruptions and
// lost loggers end it quickly with readable files.
#include <future>
#include <map>
#include <sstream>

#include "../logger_files/emulator_session.h"
#include "export/time_text.h"
#include "export_options.h"
#include "qm_gui/text_logger.h"
#include "qm_os/resources.h"

using namespace files_test;
using namespace qm_logger;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The defaults describe a run that did not start: not ended, code -1. A child stopped at the time
// limit looks the same, while a child ended by a signal has ended true and code -1, so tests that
// care check ended before code.
struct cli_result {
    bool ended = false;
    int code = -1;
    std::vector<std::string> out;  // standard output, line by line
    std::vector<std::string> err;  // standard error
    std::chrono::milliseconds took{};
};

// Splits at newlines, so the final newline adds no empty entry: "a\nb\n" gives two lines, and an
// empty file gives an empty vector. Callers must check for that before using back().
std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(p));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// One run of the program; `while_running` gets the child once it has started.
cli_result run_cli(const std::vector<std::string>& args, std::chrono::milliseconds limit = 120s,
                   const std::function<void(qm_os::child_process&)>& while_running = {}) {
    // The captured output gets a folder of its own, apart from the export folder, so the file
    // counts and comparisons on the export folder do not see it.
    temp_dir io;
    std::vector<std::string> argv{(exe_dir() / "qmdev-export").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    qm_os::spawn_options o;
    // Output goes to files rather than pipes, so nobody has to drain it while the child runs and a
    // full pipe cannot block the child.
    o.stdout_file = io / "out";
    o.stderr_file = io / "err";
    qm_os::child_process child;
    cli_result r;
    if (!child.start(argv, o)) return r;
    const auto t0 = std::chrono::steady_clock::now();
    // The limit starts counting only after this callback returns, so a callback that waits 30 s
    // adds those 30 s to the whole run. The time in took covers both.
    if (while_running) while_running(child);
    const auto status = child.wait_for(limit);
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    if (!status) {
        // The child is killed and then waited for, so that it is gone before its output files are
        // read below.
        child.kill();
        child.wait();
    }
    r.ended = status.has_value();
    // A status without a normal exit, such as death by a signal, is reported as -1, which keeps it
    // apart from the program's own exit codes.
    r.code = status && status->exited ? status->code : -1;
    r.out = lines_of(io / "out");
    r.err = lines_of(io / "err");
    return r;
}

// Every line gets its newline back, the last one too, so a search for ", failed\n" matches only at
// the end of a line.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Fixes the language to English, so expected messages are taken from the same text table as the
// workbench's and need no second copy here.
std::string en(const qm_gui_text& t) { return qm_gui_tr(t, qm_gui_lang_en); }

// The CAN and CAN FD frames of a stored file: what python-can counts in its BLF and ASC.
size_t can_frames_of(const qm_emu::file_recipe& recipe) {
    // Generates the file's frames again from its recipe and counts those of kind 1. The expected
    // number therefore comes from the source data and not from the exported file under test.
    qm_emu::frame_generator g(recipe);
    auto f = std::make_unique<qm_emu::gen_frame>();
    size_t n = 0;
    while (g.next(*f)) n += f->kind == 1;
    return n;
}

// Maps each file name to its full content. The map orders by name, so two folders can be compared
// whatever order the directory listing returns. Entries must be plain files, since each one is
// read.
std::map<std::string, std::vector<uint8_t>> files_in(const fs::path& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = qm_test::read_bytes(e.path());
    return out;
}

// The first file that appears in `dir` has reached `bytes`.
bool output_reaches(const fs::path& dir, uintmax_t bytes, std::chrono::milliseconds limit = 30s) {
    return eventually(
        [&] {
            // The export may not have created the folder yet. With the error code, opening it then
            // gives an empty range instead of an exception, and the answer is simply "not yet".
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir, ec))
                if (e.path().extension() != ".pcap" && fs::file_size(e.path(), ec) >= bytes) return true;
            return false;
        },
        limit);
}

// Shared ground for the export tests: content describes what an emulator stores, and emu_args
// turns it into the emulator's command line. GoogleTest builds a new fixture for each test, so a
// changed content does not reach the next one.
class CliExport : public ::testing::Test {
protected:
    // Takes the first list by value and appends to that copy, so the caller's list is unchanged
    // and the second list's arguments come last.
    static std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Live GPS every millisecond on every logger here: no fix may enter an export.
    std::vector<std::string> emu_args(const std::vector<std::string>& extra = {}) const {
        return with(with(content.args(), {"--gps-interval-ms", "1"}), extra);
    }
    // The next export of the whole first partition completes.
    void expect_a_later_run_works() {
        // Starts a fresh emulator from content as the test left it, and exports into a new folder.
        // A fault that left something behind on this machine that hinders later runs would show
        // here.
        emulator healthy(emu_args());
        temp_dir dir;
        const cli_result r =
            run_cli({"--device", healthy.endpoint(), "--out", dir.path().string(), "--quiet"});
        EXPECT_EQ(r.code, cli::exit_ok) << joined(r.err);
        EXPECT_EQ(files_in(dir.path()).size(), 6u);  // three BLF files, each with its capture
    }

    // Change this before calling emu_args, which reads it at the time of the call; an emulator
    // already started does not see later changes.
    emu_content content;
};

TEST_F(CliExport, list_and_devices_show_what_the_workbench_lists) {
    emulator emu(emu_args({"--name", "Bench 7", "--identity", "0123456789ABCDEF"}));
    const cli_result list = run_cli({"--device", emu.endpoint(), "--list"});
    ASSERT_EQ(list.code, cli::exit_ok) << joined(list.err);
    const cli_result devices = run_cli({"--device", emu.endpoint(), "--devices"});
    ASSERT_EQ(devices.code, cli::exit_ok) << joined(devices.err);

    // Expected listing: the header at index 0, partition 1 at 1 to 3, partition 2 at 4 to 6. The
    // rows are built from what a workbench session finds on the same emulator.
    std::vector<std::string> want{"device\tpartition\tindex\tcreated\tmodified\tsize_kb\tmessages"};
    session s;
    ASSERT_TRUE(s.open({emu.endpoint()}));
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(s.search(p));
        const auto files = s.files();
        ASSERT_EQ(files.size(), 3u);
        for (size_t j = 0; j < files.size(); ++j) {
            const file_info& f = files[j].info;
            // The session counts partitions from 0 and the command from 1, hence p + 1. The file
            // index stays zero-based and starts again in each partition.
            want.push_back(emu.endpoint() + "\t" + std::to_string(p + 1) + "\t" + std::to_string(j) + "\t" +
                           format_utc_micros(f.create_time_us) + "\t" +
                           format_packed_date_time(f.modify_date, f.modify_time) + "\t" +
                           std::to_string(f.size_kb) + "\t" + std::to_string(f.message_count));
        }
    }
    EXPECT_EQ(list.out, want);
    EXPECT_EQ(devices.out, (std::vector<std::string>{"device\tidentity\tname\tcan_channels\tlin_channels",
                                                     emu.endpoint() + "\t0123456789ABCDEF\tBench 7\t1\t1"}));

    const cli_result one = run_cli({"--device", emu.endpoint(), "--list", "--partition", "2"});
    // One header and the three files of partition 2 make four lines. Its first file is want[4],
    // after the header and the three rows of partition 1.
    ASSERT_EQ(one.out.size(), 4u);
    EXPECT_EQ(one.out[1], want[4]);
}

TEST_F(CliExport, a_partition_exported_to_blf_and_asc_is_the_workbench_export_byte_for_byte) {
    emulator emu(emu_args());
    session s;
    ASSERT_TRUE(s.open({emu.endpoint()}));
    ASSERT_TRUE(s.search(0));
    const auto listed = s.files();
    ASSERT_EQ(listed.size(), 3u);
    for (const char* format : {"blf", "asc"}) {
        SCOPED_TRACE(format);
        const bool asc = std::string(format) == "asc";
        // The variable cli hides the namespace of that name only in ordinary use. A name before ::
        // is looked up among namespaces and types, so cli::exit_ok below still compiles.
        temp_dir gui, cli;
        s.select({0, 1, 2});
        // The session takes the format as a number, 1 for ASC and 0 for BLF. Comparing rfind(text,
        // 0) with 0 tests that the status begins with the completed message, leaving the rest of
        // it open.
        ASSERT_EQ(s.export_selected(asc ? 1 : 0, gui.path()).rfind(s.tr(qm_gui_txt::export_completed), 0),
                  0u);
        const cli_result r =
            run_cli({"--device", emu.endpoint(), "--format", format, "--out", cli.path().string()});
        ASSERT_EQ(r.code, cli::exit_ok) << joined(r.err);
        ASSERT_FALSE(r.err.empty());
        // The summary is the last line on standard error. Only its start is compared; what follows
        // the frame count is left open.
        EXPECT_EQ(r.err.back().rfind("exported 3 files, 9000 frames, ", 0), 0u) << r.err.back();

        const auto want = files_in(gui.path());
        const auto got = files_in(cli.path());
        ASSERT_EQ(want.size(), asc ? 3u : 6u);
        ASSERT_EQ(got.size(), want.size());
        // With equal sizes checked above, finding every wanted name means both folders hold the
        // same set. The bytes are compared inside EXPECT_TRUE so that a mismatch prints the file
        // name and not two whole files.
        for (const auto& [name, bytes] : want) {
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
        }
        // Without python-can only the independent reading of the files is skipped; the byte
        // comparison above has already run for this format.
        if (!python_can_available()) continue;
        for (const file_entry& e : listed) {
            const std::string name =
                format_utc_micros_for_file(e.info.create_time_us) + "_CAN (FD)." + format;
            // Only CAN and CAN FD frames are expected from python-can, so this number can be lower
            // than the file's message count, which the ASC line check below uses.
            const size_t frames = can_frames_of(content.spec_of(e.info));
            int status = -1;
            const auto dump = qm_test::python_can_dump(format, cli / name, &status);
            ASSERT_EQ(status, 0) << joined(dump);
            EXPECT_EQ(dump.back(), "END " + std::to_string(frames)) << name;
            if (asc) {
                // An ASC file has one line per message of any kind plus two more, so 3000 messages
                // give 3002 lines.
                EXPECT_EQ(read_lines(cli / name).size(), e.info.message_count + 2u) << name;
            }
        }
    }
}

TEST_F(CliExport, every_fault_ends_in_its_exit_code_and_message_and_a_later_run_works) {
    struct row {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::string message;  // the workbench's text, after "<device>: "; empty: none
    };
    // Each row starts an emulator with one fault and states how the command must end. Rows with
    // exit_ok are disturbances the export has to get through without printing anything.
    const std::vector<row> rows = {
        {"export start rejected",
         {"--reject-export"},
         cli::exit_file_failed,
         en(qm_gui_txt::failed_to_start_file_export)},
        {"short replay",
         {"--short-replay", "100"},
         cli::exit_file_failed,
         qm_gui_tr_fill(en(qm_gui_txt::export_incomplete_frames), 100, content.frames)},
        {"short replay ended with an error",
         {"--short-replay", "100", "--fail-command", "4"},
         cli::exit_file_failed,
         en(qm_gui_txt::export_stream_ended)},
        {"stall", {"--stall-after", "50"}, cli::exit_file_failed, en(qm_gui_txt::export_stream_ended)},
        {"dropped link", {"--drop-after", "50"}, cli::exit_file_failed, en(qm_gui_txt::connection_lost)},
        {"device silent but connected",
         {"--freeze-after", "50"},
         cli::exit_file_failed,
         en(qm_gui_txt::connection_lost)},
        {"disk information error",
         {"--fail-command", "0"},
         cli::exit_file_failed,
         "partition 1: " + en(qm_gui_txt::failed_to_query_files)},
        {"file information error",
         {"--fail-command", "2"},
         cli::exit_file_failed,
         "partition 1: " + en(qm_gui_txt::failed_to_query_files)},
        {"status error",
         {"--fail-command", "14"},
         cli::exit_file_failed,
         en(qm_gui_txt::device_busy_stop_recording_export)},
        {"malformed messages", {"--malformed"}, cli::exit_ok, ""},
        {"slow answers", {"--answer-delay-ms", "200"}, cli::exit_ok, ""},
        {"configuration commands refused", {"--fail-config", "0,1,2"}, cli::exit_ok, ""},  // never sent
    };
    struct run {
        cli_result result;
        std::string endpoint;
        std::vector<std::string> files;  // what the run left in its folder
    };
    // Independent loggers and runs: side by side, so the silent ones wait their limit together.
    std::vector<std::future<run>> runs;
    for (const row& r : rows) {
        // Each task holds a reference into rows. The futures are declared after rows and are
        // destroyed first, and a future from std::async waits for its task, so the references stay
        // valid even when an ASSERT leaves the test early. The tasks also share content, which
        // must not change while they run.
        runs.push_back(std::async(std::launch::async, [this, &r] {
            emulator faulty(emu_args(r.args));
            temp_dir dir;
            run out{run_cli({"--device", faulty.endpoint(), "--format", "asc", "--out", dir.path().string(),
                             "--quiet"},
                            120s),
                    faulty.endpoint(),
                    {}};
            // The names are collected here because the folder belongs to this task and the checks
            // run later, in the test's own thread.
            for (const auto& f : files_in(dir.path())) out.files.push_back(f.first);
            return out;
        }));
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Results are taken in table order whatever order the runs finish in. get() waits for its
        // run and may be called only once per future.
        const auto [r, endpoint, files] = runs[i].get();
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.code, rows[i].code) << joined(r.err);
        // Complete files only under their described names: all three when the run succeeded,
        // none when it failed (a file with frames is marked incomplete, one without is gone).
        size_t complete = 0;
        // The runs use ASC, which writes no capture beside each file, so names without the marker
        // can be counted directly against three.
        for (const std::string& f : files) complete += f.find("_incomplete.") == std::string::npos;
        EXPECT_EQ(complete, r.code == cli::exit_ok ? 3u : 0u) << joined(files);
        if (rows[i].message.empty()) {
            // The runs use --quiet, so a successful one must leave standard error completely
            // empty.
            EXPECT_TRUE(r.err.empty()) << joined(r.err);
        } else {
            EXPECT_NE(joined(r.err).find("qmdev-export: " + endpoint + ": " + rows[i].message),
                      std::string::npos)
                << joined(r.err);
        }
    }
    expect_a_later_run_works();
}

TEST_F(CliExport, a_killed_logger_ends_the_command_within_five_seconds) {
    // Set before emu_args reads it. The large frame count with a limited rate keeps the export
    // busy long enough for the kill to land in the middle of a file.
    content.frames = 1'000'000;
    emulator emu(emu_args({"--files", "1", "--rate", "20000"}));
    temp_dir dir;
    std::chrono::steady_clock::time_point killed;
    const cli_result r =
        run_cli({"--device", emu.endpoint(), "--out", dir.path().string()}, 60s, [&](qm_os::child_process&) {
            // One byte is enough to show that writing has begun. A failed ASSERT leaves only this
            // lambda, not the test; run_cli then carries on waiting for the child.
            ASSERT_TRUE(output_reaches(dir.path(), 1));
            emu.kill();
            killed = std::chrono::steady_clock::now();
        });
    ASSERT_TRUE(r.ended);
    // Measured from the kill until run_cli has returned, so it includes collecting the output.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
    EXPECT_EQ(r.code, cli::exit_file_failed) << joined(r.err);
    EXPECT_NE(joined(r.err).find("qmdev-export: " + emu.endpoint() + ": " + en(qm_gui_txt::connection_lost)),
              std::string::npos)
        << joined(r.err);
    EXPECT_NE(joined(r.err).find(", failed\n"), std::string::npos) << joined(r.err);
    expect_a_later_run_works();
}

TEST_F(CliExport, a_full_disk_and_an_unwritable_folder_fail_cleanly) {
    temp_dir dir;
    emulator emu(emu_args());
    {
        // A file-size limit stands in for a full disk; the child inherits it.
        cli_result r;
        {
            // The limit applies to this process as well, so it is confined to the inner block and
            // lifted before the later runs. The emulator was started earlier and does not inherit
            // it.
            qm_os::scoped_file_size_limit full(32 * 1024);
            ASSERT_TRUE(full.active());
            r = run_cli({"--device", emu.endpoint(), "--format", "asc", "--out", dir.path().string()});
        }
        EXPECT_EQ(r.code, cli::exit_file_failed) << joined(r.err);
        EXPECT_NE(joined(r.err).find("qmdev-export: " + emu.endpoint() + ": "), std::string::npos)
            << joined(r.err);
        EXPECT_NE(joined(r.err).find(", failed\n"), std::string::npos) << joined(r.err);
    }
    {
        { std::ofstream(dir / "plain") << "x"; }
        // The parent of "sub" is an ordinary file, so creating the folder fails for any user, even
        // one whom folder permissions would not stop.
        const cli_result r = run_cli({"--device", emu.endpoint(), "--out", (dir / "plain" / "sub").string()});
        EXPECT_EQ(r.code, cli::exit_file_failed) << joined(r.err);
        // Exactly one line: the command gives up at the folder and prints no line for any file.
        ASSERT_EQ(r.err.size(), 1u) << joined(r.err);
        EXPECT_EQ(r.err[0].rfind("qmdev-export: cannot create the folder ", 0), 0u) << r.err[0];
    }
    expect_a_later_run_works();
}

TEST_F(CliExport, ctrl_c_mid_file_keeps_a_readable_partial_file) {
    content.frames = 1'000'000;
    emulator emu(emu_args({"--files", "2", "--rate", "20000"}));
    temp_dir dir;
    std::chrono::steady_clock::time_point interrupted;
    const cli_result r = run_cli({"--device", emu.endpoint(), "--out", dir.path().string()}, 60s,
                                 [&](qm_os::child_process& child) {
                                     // Waiting for 64 KiB instead of the first byte makes it
                                     // likely that whole frames, and not just a file header, are
                                     // on disk when the interrupt arrives.
                                     ASSERT_TRUE(output_reaches(dir.path(), 64 * 1024));
                                     child.interrupt();
                                     interrupted = std::chrono::steady_clock::now();
                                 });
    ASSERT_TRUE(r.ended);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    EXPECT_EQ(r.code, cli::exit_interrupted) << joined(r.err);
    EXPECT_NE(joined(r.err).find(", partial\n"), std::string::npos) << joined(r.err);
    std::vector<fs::path> blf;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".blf") blf.push_back(e.path());
    ASSERT_EQ(blf.size(), 1u);  // the second file was never started
    if (python_can_available()) {
        int status = -1;
        const auto dump = qm_test::python_can_dump("blf", blf[0], &status);
        ASSERT_EQ(status, 0) << joined(dump);
        // The dump ends in "END " and a count, so substr(4) leaves the number: "END 1234" gives
        // 1234. How many frames were written depends on when the interrupt landed, so only more
        // than none is required.
        EXPECT_GT(std::stoul(dump.back().substr(4)), 0u);
    }
}

TEST_F(CliExport, usage_errors_print_one_line_and_the_usage_and_touch_nothing) {
    emulator emu(emu_args());
    temp_dir dir;
    // Nothing creates this folder beforehand, so its absence after each run shows that the command
    // stopped before preparing any output.
    const fs::path out = dir / "never";
    const std::vector<std::vector<std::string>> rows = {
        {"--bogus"}, {"--files", "5-"}, {"--partition"}, {"--partition", "3"}, {"--files", "0,7"},
    };
    for (const auto& args : rows) {
        SCOPED_TRACE(args.front());
        // The row's arguments go last, which is what leaves a lone "--partition" without a value;
        // anything after it would be taken as one.
        const cli_result r = run_cli(with({"--device", emu.endpoint(), "--out", out.string()}, args));
        EXPECT_EQ(r.code, cli::exit_usage);
        ASSERT_GE(r.err.size(), 2u);
        EXPECT_EQ(r.err[0].rfind("qmdev-export: ", 0), 0u) << r.err[0];
        EXPECT_EQ(r.err[1].rfind("usage: qmdev-export ", 0), 0u) << r.err[1];
        EXPECT_FALSE(fs::exists(out));
    }
    const cli_result help = run_cli({"--help"});
    EXPECT_EQ(help.code, cli::exit_ok);
    // joined ends every line with a newline, so this equality also requires the usage text to end
    // with one.
    EXPECT_EQ(joined(help.out), cli::usage_text());

    const cli_result nobody = run_cli({"--device", "127.0.0.1:1", "--out", out.string()});
    EXPECT_EQ(nobody.code, cli::exit_no_device);
    // The whole of standard error is compared: a missing logger gives this single line, without
    // the usage text that follows a wrong argument.
    EXPECT_EQ(nobody.err, std::vector<std::string>{"qmdev-export: no logger answers at 127.0.0.1:1"});
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
