/*
 * Runs the command from its arguments to its exit code: it parses the options, finds the loggers
 * behind the endpoints, opens them, then lists or exports their files. Each logger is a target
 * with a connection of its own, and its position among the targets of the same endpoint is the
 * index it is opened with. Waiting is done by pumping a connection in a loop on the calling
 * thread. The termination handler sets only a flag, which the steps look at between pieces of
 * work. Tables go to stdout, while messages go to stderr.
 */
#include "export_command.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include "export/pcap_writer.h"
#include "export/time_text.h"
#include "export/wide_path.h"
#include "export_options.h"
#include "logger_connection.h"
#include "logger_log.h"
#include "progress_view.h"
#include "qm_gui/text_logger.h"
#include "qm_os/console.h"
#include "qm_os/process.h"
#include "qm_os/sleep.h"

namespace qm_logger::cli {

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// Set by Ctrl-C or a termination request: the run ends cleanly at the next look.
std::atomic<bool> interrupted{false};
bool interrupt_requested() { return interrupted.load(); }

// Writes to stderr, so that a script reading the tab-separated tables on stdout never meets a
// message.
void say(const std::string& text) { std::fprintf(stderr, "qmdev-export: %s\n", text.c_str()); }

// Returns the exit code so that a caller can report and leave in one return statement.
int usage_error(const std::string& text) {
    say(text);
    std::fputs(usage_text(), stderr);
    return exit_usage;
}

// One logger with the work chosen for it. The connection is scanned when the target is made and
// opened later by open_all; rows holds indices into files.
struct target {
    std::unique_ptr<logger_connection> connection;
    std::string label;
    std::vector<file_entry> files;  // of the chosen partition, as listed
    std::set<uint32_t> rows;        // the files to export
};

// Every logger behind the endpoints, each on a connection of its own (not yet opened).
std::vector<target> find_loggers(const std::vector<std::string>& endpoints, bool* all_found) {
    // The connection that scanned an endpoint becomes its first logger's own; every further logger
    // behind that endpoint gets a new connection, which must scan for itself before it can be
    // opened.
    std::vector<target> out;
    *all_found = true;
    for (const std::string& ep : endpoints) {
        auto first = std::make_unique<logger_connection>(ep);
        if (!first->scan()) {
            // A silent endpoint does not end the search. The caller decides what it means:
            // --devices still prints the loggers found, while listing and exporting files refuse
            // to go on.
            say("no logger answers at " + ep);
            *all_found = false;
            continue;
        }
        const std::vector<device_entry> devices = first->devices();
        for (size_t i = 0; i < devices.size(); ++i) {
            target t;
            t.label = logger_label(ep, devices[i], devices.size() > 1);
            if (i == 0) {
                t.connection = std::move(first);
            } else {
                t.connection = std::make_unique<logger_connection>(ep);
                if (!t.connection->scan()) continue;
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

// Needs only the scan results, so no logger is opened here. The table is printed even when an
// endpoint stayed silent, but the exit code then says so.
int list_devices(const std::vector<std::string>& endpoints) {
    bool all_found;
    std::vector<target> loggers = find_loggers(endpoints, &all_found);
    if (loggers.empty()) return exit_no_device;
    std::printf("device\tidentity\tname\tcan_channels\tlin_channels\n");
    for (size_t i = 0; i < loggers.size(); ++i) {
        // Each connection scanned the same endpoint: its own logger is the one at its position.
        const auto& devices = loggers[i].connection->devices();
        // Counts the earlier targets of the same endpoint. For targets on endpoints A, A, B this
        // gives 0, 1, 0.
        size_t k = 0;
        for (size_t j = 0; j < i; ++j)
            k += loggers[j].connection->endpoint() == loggers[i].connection->endpoint();
        // A later scan of the endpoint can find fewer loggers than the first one did, so the
        // position may lie past the end.
        if (k >= devices.size()) continue;
        const device_entry& d = devices[k];
        std::printf("%s\t%s\t%s\t%u\t%u\n", loggers[i].label.c_str(), device_identity_text(d).c_str(),
                    device_display_name(d).c_str(), d.ability.can_channel_count, d.ability.lin_channel_count);
    }
    std::fflush(stdout);
    return all_found ? exit_ok : exit_no_device;
}

// Opens each logger at its position among the loggers of its endpoint.
bool open_all(std::vector<target>& loggers) {
    // The position k is counted as in list_devices. The first logger that does not open ends the
    // run, as the caller goes on only with all of them open.
    for (size_t i = 0; i < loggers.size(); ++i) {
        int k = 0;
        for (size_t j = 0; j < i; ++j)
            k += loggers[j].connection->endpoint() == loggers[i].connection->endpoint();
        std::string error;
        if (!loggers[i].connection->open(k, &error)) {
            say(loggers[i].label + ": " + error);
            return false;
        }
    }
    return true;
}

// The count comes from the disk information a search has brought, so call this only after a search
// on the same connection.
int usable_of(logger_connection& c) {
    std::lock_guard<std::mutex> lk(c.link().logger_lock);
    return usable_partitions(c.link().disk_info);
}

std::string partition_missing(const export_options& o, const target& t, int usable) {
    return "partition " + std::to_string(o.partition) + " does not exist on " + t.label + " (it has " +
           std::to_string(usable) + ")";
}

// The rows are collected first and printed at the end, so a search that fails on a later partition
// or logger leaves no half table on stdout.
int list_files(std::vector<target>& loggers, const export_options& o) {
    std::vector<std::string> rows;
    for (target& t : loggers) {
        // The first search brings the disk information with the partition count.
        const int first = o.partition_given ? o.partition - 1 : 0;
        // One round is certain; the first search then tells how far to go. With 3 usable
        // partitions and no --partition, last grows from 0 to 2.
        int last = first;
        for (int p = first; p <= last; ++p) {
            std::string error;
            const auto files = t.connection->search(p, &error);
            if (!files) {
                say(t.label + ": partition " + std::to_string(p + 1) + ": " + error);
                return exit_file_failed;
            }
            if (p == first) {
                const int usable = usable_of(*t.connection);
                if (o.partition_given && o.partition > usable)
                    return usage_error(partition_missing(o, t, usable));
                if (!o.partition_given) last = usable - 1;
                // Without a usable partition last is -1, so the loop ends here before it adds a
                // row.
                if (p > last) break;
            }
            for (size_t j = 0; j < files->size(); ++j) {
                const file_info& f = (*files)[j].info;
                char line[512];
                // Partitions count from 0 in the link and from 1 for the user, hence p + 1. The
                // index j is printed unchanged because --files takes it in that form.
                std::snprintf(line, sizeof line, "%s\t%d\t%zu\t%s\t%s\t%u\t%u\n", t.label.c_str(), p + 1, j,
                              format_utc_micros(f.create_time_us).c_str(),
                              format_packed_date_time(f.modify_date, f.modify_time).c_str(), f.size_kb,
                              f.message_count);
                rows.push_back(line);
            }
        }
    }
    std::printf("device\tpartition\tindex\tcreated\tmodified\tsize_kb\tmessages\n");
    for (const std::string& r : rows) std::fputs(r.c_str(), stdout);
    std::fflush(stdout);
    return exit_ok;
}

// Adds the sizes of the output file and of the capture beside it. A file that does not exist adds
// nothing, so the sum also holds for an export without a capture.
uint64_t bytes_on_disk(const std::wstring& path) {
    uint64_t total = 0;
    for (const std::wstring& p : {path, pcap_path_for(path)}) {
        const auto fp = path_from_wide(p);
        std::error_code ec;
        const auto n = fp ? fs::file_size(*fp, ec) : 0;
        if (fp && !ec) total += n;
    }
    return total;
}

std::string name_of(const std::wstring& path) {
    const auto p = path_from_wide(path);
    return p ? p->filename().string() : std::string();
}

// Exports the target's chosen files; follows the worker's status for the progress and ends
// with the workbench's own end message. Ctrl-C stops the current file as Export Stop does.
int export_target(target& t, const export_options& o, const fs::path& dir, progress_view& view) {
    logger_connection& c = *t.connection;
    cli_link& link = c.link();
    {
        // The rows index the list that the search in export_files left in this link, so no other
        // search may run on the connection in between. Files outside rows are cleared explicitly,
        // which drops any earlier selection.
        std::lock_guard<std::mutex> lk(link.logger_lock);
        for (size_t j = 0; j < link.file_list.size(); ++j)
            link.file_list[j].selected = t.rows.count(static_cast<uint32_t>(j)) ? 1 : 0;
    }
    link.export_format = o.asc ? 1 : 0;
    link.export_dir = wide_from_utf8(dir.string());
    // Export Start needs the logger's status, which the poll asks for once a second.
    for (auto end = steady_clock::now() + std::chrono::seconds(5); steady_clock::now() < end;) {
        // Pumping brings the status in. The wait ends after 5 seconds at the latest, and the
        // export start is tried even if the activity is still unknown.
        c.pump();
        if (link.device_activity() != activity_unknown) break;
        qm_os::sleep_for_ms(5);
    }
    link.start_selected_export();

    std::vector<logger_export_job_t> jobs;
    size_t shown = 0;  // position in `jobs` of the file the view shows; jobs.size() = none
    bool stopping = false;
    steady_clock::time_point stop_deadline{};
    std::optional<std::string> message;
    // Turns an index of the file list into a position among the started jobs. The two differ as
    // soon as files are left out: with files 2 and 5 chosen, list index 5 can be position 1.
    // jobs.size() means not found.
    auto position_of = [&](int32_t list_index) {
        for (size_t k = 0; k < jobs.size(); ++k)
            if (jobs[k].list_index == list_index) return k;
        return jobs.size();
    };
    // The size is read from the disk at the moment the file is reported, so call this only once
    // the file has ended.
    auto end_file = [&](uint64_t frames, file_outcome outcome, const std::wstring& path) {
        view.file_ended(t.label + " " + name_of(path), frames, bytes_on_disk(path), outcome);
    };
    for (;;) {
        c.pump();
        // The flag stays set after Ctrl-C; stopping makes sure that the stop is requested once and
        // that the deadline is not pushed back on every round.
        if (interrupt_requested() && !stopping) {
            stopping = true;
            stop_deadline = steady_clock::now() + std::chrono::seconds(4);
            link.stop_export_request();
        }
        if (jobs.empty()) {
            jobs = link.started_jobs();
            // The mark for "no file shown" is jobs.size(), so it has to move along when the list
            // arrives.
            shown = jobs.size();
        }
        const export_status s = link.worker.status();
        const size_t pos = position_of(s.list_index);
        // Progress is followed only while the worker names a started job and is in an active
        // state; the end states are handled after the loop.
        if (pos < jobs.size() && (s.state >= export_starting && s.state <= export_receiving)) {
            // A short file can begin and end between two looks. With file 0 shown and the worker
            // at file 2, file 0 is ended, file 1 is started and ended, and then file 2 is started,
            // so the view gets a start and an end for each.
            if (shown != pos) {
                // Files that finished since the last look are complete: a failure ends the run.
                for (size_t k = shown == jobs.size() ? 0 : shown; k < pos; ++k) {
                    if (k != shown)
                        view.file_started(t.label + " " + name_of(jobs[k].output_path),
                                          jobs[k].info.message_count);
                    end_file(jobs[k].info.message_count, file_outcome::complete, jobs[k].output_path);
                }
                shown = pos;
                view.file_started(t.label + " " + name_of(jobs[pos].output_path),
                                  jobs[pos].info.message_count);
            }
            view.file_progress(s.frames_received);
        }
        // The first message from the link ends the loop whatever its text; the worker's state read
        // below tells success from failure.
        message = link.take_message();
        if (message) break;
        if (stopping && steady_clock::now() > stop_deadline) break;  // the logger never answered
        qm_os::sleep_for_ms(20);
    }

    // Read again because the worker may have moved on since the look at the top of the last round.
    const export_status s = link.worker.status();
    const size_t pos = std::min(position_of(s.list_index), jobs.size());
    // If no file was ever shown, the report begins with the first job.
    const size_t from = shown == jobs.size() ? 0 : shown;
    auto start_if_needed = [&](size_t k) {
        if (k != shown)
            view.file_started(t.label + " " + name_of(jobs[k].output_path), jobs[k].info.message_count);
    };
    // Tested before stopping, so an export that completed in spite of a late Ctrl-C still counts
    // as complete. Files the loop did not get to report are caught up here.
    if (s.state == export_completed) {
        for (size_t k = from; k < jobs.size(); ++k) {
            start_if_needed(k);
            end_file(jobs[k].info.message_count, file_outcome::complete, jobs[k].output_path);
        }
        return exit_ok;
    }
    // The jobs run in order, so those before the one the worker stopped at are complete.
    for (size_t k = from; k < pos; ++k) {
        start_if_needed(k);
        end_file(jobs[k].info.message_count, file_outcome::complete, jobs[k].output_path);
    }
    // When the status names none of the jobs, pos is jobs.size() and no file is reported as
    // partial or failed.
    if (pos < jobs.size()) {
        start_if_needed(pos);
        const bool partial = s.state == export_stopped || s.state == export_stopping;
        // The worker's own path for the partial output goes first, as it can differ from the
        // planned one; the name and size shown should be those of the file that was left.
        const std::wstring path = !s.partial_output.empty() ? s.partial_output : jobs[pos].output_path;
        end_file(s.frames_received, partial ? file_outcome::partial : file_outcome::failed, path);
    }
    if (message) say(t.label + ": " + *message);
    // An interruption outranks a failure: a file cut short by Ctrl-C gives 130, not 1.
    if (stopping) return exit_interrupted;
    return exit_file_failed;
}

// Works in two passes over the loggers: the first searches and checks the chosen files on each of
// them, the second exports. A bad index on the last logger therefore ends the run before the first
// one has written a file.
int export_files(std::vector<target>& loggers, const export_options& o) {
    // Everything is checked before anything is written.
    for (target& t : loggers) {
        std::string error;
        const auto files = t.connection->search(o.partition - 1, &error);
        if (!files) {
            say(t.label + ": partition " + std::to_string(o.partition) + ": " + error);
            return exit_file_failed;
        }
        const int usable = usable_of(*t.connection);
        if (o.partition > usable) return usage_error(partition_missing(o, t, usable));
        t.files = *files;
        if (o.files) {
            for (uint32_t i : *o.files) {
                if (i >= t.files.size())
                    return usage_error("file " + std::to_string(i) + " does not exist in partition " +
                                       std::to_string(o.partition) + " of " + t.label + " (it has " +
                                       std::to_string(t.files.size()) + " files)");
            }
            t.rows = *o.files;
        } else {
            // An empty partition leaves rows empty, and the export loop below then skips this
            // logger.
            for (uint32_t i = 0; i < t.files.size(); ++i) t.rows.insert(i);
        }
        if (interrupt_requested()) return exit_interrupted;
    }
    std::error_code ec;
    fs::create_directories(o.out_dir, ec);
    // The call to absolute sets ec anew, so a failure of create_directories is not read from ec;
    // the is_directory test decides whether the folder can be used.
    const fs::path dir = fs::absolute(o.out_dir, ec).lexically_normal();
    if (ec || !fs::is_directory(dir, ec)) {
        say("cannot create the folder " + o.out_dir + ": " +
            qm_gui_tr(qm_gui_txt::failed_to_create_export_dir, qm_gui_lang_en));
        return exit_file_failed;
    }
    progress_view view(o.quiet, qm_os::stderr_is_terminal(), qm_os::stderr_columns());
    int result = exit_ok;
    for (target& t : loggers) {
        if (t.rows.empty()) continue;
        const int r = export_target(t, o, dir, view);
        // A failure on one logger does not keep the others from being exported, and a later
        // success does not hide it. Only an interruption ends the loop early.
        if (r != exit_ok) result = r;
        if (r == exit_interrupted) break;
    }
    view.summary(dir.string());
    return result;
}

}  // namespace

// Options are settled before a logger is contacted, so help and usage errors need no device.
int run_export_command(const std::vector<std::string>& args) {
    const parse_result parsed = parse_export_options(args);
    if (!parsed.error.empty()) return usage_error(parsed.error);
    const export_options& o = parsed.options;
    if (o.mode == command_mode::help) {
        std::fputs(usage_text(), stdout);
        return exit_ok;
    }
    // The workbench's diagnostic lines are for its developers, not for this command's users.
    set_log_sink([](std::string_view) {});
    // The handler does nothing but store to an atomic, since it can run at any point of the
    // program; the real stop happens in the loops that look at the flag.
    qm_os::on_termination_request([](int) { interrupted.store(true); });

    const std::vector<std::string> endpoints = o.devices.empty() ? configured_endpoints() : o.devices;
    if (o.mode == command_mode::list_devices) return list_devices(endpoints);

    bool all_found;
    std::vector<target> loggers = find_loggers(endpoints, &all_found);
    // Stricter than --devices: one silent endpoint is enough to refuse, so a run never exports
    // from only some of the requested loggers and looks complete.
    if (loggers.empty() || !all_found) return exit_no_device;
    if (!open_all(loggers)) return exit_no_device;
    if (interrupt_requested()) return exit_interrupted;
    if (o.mode == command_mode::list_files) return list_files(loggers, o);
    return export_files(loggers, o);
}

}  // namespace qm_logger::cli
