// File list and export queue of the link: search and verify, delete, record, the export start
// with its unique output names, stop, and the per-frame export report.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "export/wide_path.h"
#include "export/logger_export_jobs.h"
#include "logger_link.h"
#include "logger_log.h"
#include "qm_gui/text_logger.h"
#include "qm_os/paths.h"

namespace qm_logger {

namespace {

// Carries the file work of the link from search to finished export. A search collects
// received_files, and finish_file_request either publishes them as file_list or, before an export,
// compares them with it and starts the queue. file_request_kind is 0 for no request, 1 for a
// listing and 2 for the check before an export. Deletes, recording and exports refuse to start
// while a search or delete is pending. export_queue_service turns the worker's status into
// progress and one closing message.
std::string num(uint64_t v) { return std::to_string(v); }

}  // namespace

void logger_link::begin_file_request(int kind) {
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Stored one higher so that 0 can mean no request: a listing (0) becomes 1 and an export
        // check (1) becomes 2.
        file_request_kind = kind + 1;
        expected_file_count = 0;
        received_files.clear();
        file_request_result = 0;
        // Set before the request goes out, because the answer can arrive on the library thread at
        // once and must find it.
        refresh_after_disk_info = true;
        // The answers come on a library thread: it reads this copy, never the panel's choice.
        request_partition_index = partition_index;
        request_disk_index = disk_index;
        // Only a listing empties the shown list; an export check needs it kept for the comparison
        // in finish_file_request.
        if (kind == 0) {
            file_list.clear();
            // Goes up with each change of file_list, so a reader can tell that its copy is out of
            // date.
            ++file_list_generation;
        }
    }
    // The time-out in file_request_service counts from here, so it also covers the disk info step.
    request_started = now();
    request_disk_info();
}

uint16_t logger_link::current_file_count() {
    // Takes logger_lock, which is not recursive, so callers must not hold it.
    std::lock_guard<std::mutex> lk(logger_lock);
    return partition_file_count(disk_info, request_partition_index);
}

void logger_link::request_file_info() {
    const uint16_t n = current_file_count();
    int partition, disk_choice;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        partition = request_partition_index;
        disk_choice = request_disk_index;
    }
    const uint8_t disk = request_disk(disk_choice);
    log_line("request file info: disk=" + num(disk) + ", partition=" + std::to_string(partition) +
             ", known_file_cnt=" + num(n));
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // The lock was free since the disk answer, so the request may have been timed out or
        // cancelled in between.
        if (file_request_kind == 0) return;
        expected_file_count = n;
        received_files.clear();
        // With no files there would be no answers to count, so the search succeeds at once and a
        // listing ends with an empty list.
        if (n == 0) file_request_result = 1;
    }
    if (n == 0) {
        log_line("request file info: current partition reports zero files");
        return;
    }
    // Sent without the lock: the answers take it on the library thread.
    if (!send_logger_command(make_file_info_request(disk, static_cast<uint8_t>(partition & 0xFF)))) {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Only marks the failure; the message comes from finish_file_request on a later service
        // pass.
        if (file_request_kind != 0) file_request_result = 2;
    }
}

// The caller must hold logger_lock. This drops the request but leaves file_list alone.
void logger_link::clear_file_request_locked() {
    file_request_kind = 0;
    file_request_result = 0;
    expected_file_count = 0;
    received_files.clear();
    refresh_after_disk_info = false;
}

void logger_link::finish_file_request(bool success) {
    std::vector<file_info> files;
    int kind;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        kind = file_request_kind;
        // The files are taken and the request closed under one lock, so a late answer finds kind 0
        // and is dropped. The swap also leaves received_files empty.
        files.swap(received_files);
        file_request_kind = 0;
        file_request_result = 0;
        expected_file_count = 0;
        refresh_after_disk_info = false;
    }
    if (kind == 0) return;
    if (!success) {
        show_message(qm_gui_txt::failed_to_query_files);
        return;
    }
    if (kind == 1) {
        // Built without the lock from the received data alone, so whatever the old entries held
        // beside info is not carried over.
        std::vector<file_entry> list(files.size());
        for (size_t i = 0; i < files.size(); ++i) list[i].info = files[i];
        std::lock_guard<std::mutex> lk(logger_lock);
        file_list = std::move(list);
        ++file_list_generation;
        return;
    }
    bool same;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        same = same_file_list(files, file_list);
    }
    if (same) {
        // Works only because the request was closed above: start_export_queue refuses while
        // file_request_kind is nonzero.
        start_export_queue();
    } else {
        log_line("start_selected_export blocked: file list changed");
        show_message(qm_gui_txt::file_list_changed);
    }
}

void logger_link::delete_files() {
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        if (file_request_kind != 0 || delete_pending) return;
    }
    if (worker.busy_or_open()) return;
    // Modes 1 and 2 need a count above zero, while mode 3 ignores the count and is sent with 0.
    const bool valid = ((delete_mode == 1 || delete_mode == 2) && delete_count > 0) || delete_mode == 3;
    if (!valid) {
        show_message(qm_gui_txt::invalid_delete_request);
        return;
    }
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Set before sending, since the answer handler ignores a delete result when none is
        // pending.
        delete_pending = true;
        delete_result = 0;
    }
    request_started = now();
    const uint8_t mode = static_cast<uint8_t>(delete_mode);
    if (send_logger_command(make_delete_request(static_cast<uint8_t>(partition_index & 0xFF), mode,
                                                mode == 3 ? 0u : delete_count))) {
        std::lock_guard<std::mutex> lk(logger_lock);
        // The list is emptied once the request is accepted, without waiting for the answer; a
        // successful answer makes file_request_service start a new listing.
        file_list.clear();
        ++file_list_generation;
    } else {
        {
            std::lock_guard<std::mutex> lk(logger_lock);
            delete_pending = false;
        }
        show_message(qm_gui_txt::failed_to_delete_files);
    }
}

void logger_link::request_record(bool start) {
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Returns without a message while a search or delete is pending.
        if (file_request_kind != 0 || delete_pending) return;
    }
    if (!send_logger_command(make_record_request(start, request_disk(disk_index))))
        show_message(start ? qm_gui_txt::failed_to_start_recording : qm_gui_txt::failed_to_stop_recording);
}

// Does not start the export itself. It opens a search of kind 1 (stored as 2), and only if the
// device still reports the same files does finish_file_request call start_export_queue.
void logger_link::start_selected_export() {
    log_line("start_selected_export entered");
    bool empty;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        if (file_request_kind != 0 || delete_pending) {
            log_line("start_selected_export blocked: file request busy");
            return;
        }
        // Only noted here, so that the message is shown after the lock is released.
        empty = file_list.empty();
    }
    if (empty) {
        log_line("start_selected_export blocked: file list is empty");
        show_message(qm_gui_txt::no_available_file);
        return;
    }
    if (device_activity() != activity_idle) {
        log_line("start_selected_export blocked: device is busy");
        show_message(qm_gui_txt::device_busy_stop_recording_export);
        return;
    }
    begin_file_request(1);
}

void logger_link::ensure_export_dir() {
    // A folder that is already set is kept and not checked again.
    if (!export_dir.empty()) return;
    std::error_code ec;
    const std::filesystem::path exe = qm_os::executable_path();
    std::filesystem::path dir;
    // An unknown program path, or one of 260 or more characters, falls back to the current
    // directory.
    if (!exe.empty() && exe.native().size() < 260) {
        dir = exe.parent_path() / "Logger";
    } else {
        dir = std::filesystem::current_path(ec) / "Logger";
    }
    std::filesystem::create_directories(dir, ec);
    // Both tests count: an existing directory is no error, but a path that is not a directory must
    // be refused. An empty export_dir tells start_export_queue to give up.
    if (ec || !std::filesystem::is_directory(dir, ec)) {
        show_message(qm_gui_txt::failed_to_create_export_dir);
        export_dir.clear();
        return;
    }
    export_dir = wide_from_utf8(dir.string());
}

void logger_link::start_export_queue() {
    log_line("start_export_queue entered");
    bool pending;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        pending = file_request_kind != 0 || delete_pending;
    }
    // Checked again because the search took time since start_selected_export made its own checks.
    if (pending || worker.busy_or_open()) {
        log_line("start_export_queue blocked: device is busy");
        return;
    }
    std::vector<file_entry> list;
    std::string prefix;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // A copy, so that creating the folder and building the jobs do not hold up the library
        // thread.
        list = file_list;
        // An index outside 0 to 7 leaves the prefix empty instead of reading past the partitions.
        if (partition_index >= 0 && partition_index < 8)
            prefix = partition_type_name(disk_info.partitions[partition_index].data_type);
    }
    ensure_export_dir();
    if (export_dir.empty()) {
        log_line("start_export_queue blocked: log directory is empty");
        return;
    }
    std::vector<logger_export_job_t> jobs = build_export_jobs(list, export_dir, prefix, export_format == 1);
    if (jobs.empty()) {
        log_line("start_export_queue blocked: no selected files");
        show_message(qm_gui_txt::select_at_least_one_file);
        return;
    }
    export_progress.store(0.0f);
    // Must come before the start below, which moves the jobs away.
    export_started(jobs);
    // If the worker does not start, the service runs now and not on the next frame, so an end
    // state it left is reported at once.
    if (!worker.start(std::move(jobs))) export_queue_service();
}

void logger_link::stop_export_request() {
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Cancels an export that is still in its file check: later file answers find kind 0 and
        // start nothing. A plain listing (kind 1) goes on.
        if (file_request_kind == 2) clear_file_request_locked();
    }
    // The device can be active while the worker is idle, so either one is enough to ask for a
    // stop.
    if (worker.busy_or_open() || device_activity() != activity_idle) {
        worker.stop_export(true);
        export_ended();
    }
}

void logger_link::export_queue_service() {
    // Runs before the status is read, so the report below reflects this pass.
    worker.service();
    const export_status s = worker.status();
    // The range test relies on the order of the states: those from export_starting to
    // export_receiving must stay next to each other.
    if (s.state >= export_starting && s.state <= export_receiving) {
        last_export_change = s.change_count;
        const float f = std::clamp(s.progress, 0.0f, 1.0f);
        export_progress.store(f);
        export_progress_changed(f);
        return;
    }
    if (s.state == export_stopping) {
        last_export_change = s.change_count;
        return;
    }
    // An end state stays in place over many frames, and this lets it be reported once. If 5 was
    // noted while receiving and 6 comes with the end, the first pass reports and the next one,
    // still at 6, returns.
    if (s.change_count == last_export_change) return;
    last_export_change = s.change_count;
    if (s.state == export_idle) return;
    // stop_export_request calls this too, so one export can reach it twice and it must allow that.
    export_ended();
    const qm_gui_language lang = language();
    switch (s.state) {
    case export_completed:
        notify(export_end_message(qm_gui_txt::export_completed, qm_gui_txt::export_folder, export_dir, lang));
        break;
    case export_stopped:
        // A stopped export names its partial file if one was kept, otherwise the export folder.
        if (s.partial_output.empty())
            notify(
                export_end_message(qm_gui_txt::export_stopped, qm_gui_txt::export_folder, export_dir, lang));
        else
            notify(export_end_message(qm_gui_txt::export_stopped, qm_gui_txt::partial_file, s.partial_output,
                                      lang));
        break;
    case export_failed: {
        std::string text;
        switch (s.failure) {
        case failure_open: text = qm_gui_tr(qm_gui_txt::failed_to_open_export_file, lang); break;
        case failure_count_mismatch:
            // The text takes the received count first and the expected count second.
            text = qm_gui_tr_fill(qm_gui_tr(qm_gui_txt::export_incomplete_frames, lang),
                                  static_cast<long long>(s.frames_received),
                                  static_cast<long long>(s.frames_expected));
            break;
        case failure_stream_ended: text = qm_gui_tr(qm_gui_txt::export_stream_ended, lang); break;
        case failure_finalize: text = qm_gui_tr(qm_gui_txt::failed_to_finalize_export, lang); break;
        case failure_link_lost: text = qm_gui_tr(qm_gui_txt::connection_lost, lang); break;
        case failure_write: text = qm_gui_tr(qm_gui_txt::export_write_failed, lang); break;
        // Failures without a case of their own are reported as a failed start.
        default: text = qm_gui_tr(qm_gui_txt::failed_to_start_file_export, lang); break;
        }
        // The file holding what arrived before the failure, under its marked name; a write
        // failure that kept none names the folder that could not take it.
        if (!s.partial_output.empty())
            text = with_path_line(std::move(text), qm_gui_txt::partial_file, s.partial_output, lang);
        else if (s.failure == failure_write)
            text = with_path_line(std::move(text), qm_gui_txt::export_folder, export_dir, lang);
        notify(text);
        break;
    }
    default: break;
    }
}

std::string export_end_message(const qm_gui_text& outcome, const qm_gui_text& where, const std::wstring& path,
                               qm_gui_language lang) {
    return with_path_line(qm_gui_tr(outcome, lang), where, path, lang);
}

std::string with_path_line(std::string text, const qm_gui_text& where, const std::wstring& path,
                           qm_gui_language lang) {
    const std::optional<std::string> utf8 = utf8_from_wide(path);
    // An empty path, or one that cannot be turned into UTF-8, leaves the message without its
    // second line.
    if (path.empty() || !utf8) return text;
    text += '\n';
    // Nothing is put between label and path, so the translated label has to bring its own
    // separator.
    text += qm_gui_tr(where, lang);
    text += *utf8;
    return text;
}

void logger_link::reset_logger_state() {
    // Taken here, so the caller must not hold it. Besides the open requests, this also clears the
    // disk and status data and the user's choices.
    std::lock_guard<std::mutex> lk(logger_lock);
    file_list.clear();
    ++file_list_generation;
    file_request_kind = 0;
    file_request_result = 0;
    received_files.clear();
    expected_file_count = 0;
    delete_pending = false;
    delete_result = 0;
    refresh_after_disk_info = false;
    disk_info = ::disk_info{};
    disk_info_valid = false;
    runtime_status = ::runtime_status{};
    runtime_status_valid = false;
    device_clock = 0;
    partition_index = 0;
    delete_count = 0;
    // Goes back to 1 and not 0, since delete_files accepts only modes 1 to 3.
    delete_mode = 1;
    disk_index = 0;
}

// ---- Export worker hooks and routes -----------------------------------------------------

bool logger_link::send_export_start(const logger_export_job_t& job) {
    // Tested ahead of the log line, so a start is not logged for a closed session.
    if (!session_open()) return false;
    log_line(std::string("start ") + (job.format == export_format_asc ? "ASC" : "BLF") +
             " export request: disk=" + num(job.info.disk) + ", partition=" + num(job.info.partition) +
             ", file=" + num(job.info.file_index) + ", msg_cnt=" + num(job.info.message_count));
    return send_logger_command(
        make_export_request(cmd_export_start, job.info.disk, job.info.partition, job.info.file_index));
}

bool logger_link::send_export_stop(const logger_export_job_t& job) {
    if (!session_open()) return false;
    // Names the same disk, partition and file as the start request of this job.
    return send_logger_command(
        make_export_request(cmd_export_stop, job.info.disk, job.info.partition, job.info.file_index));
}

// Narrower than busy_or_open(), which the checks before a delete or a new export use.
bool logger_link::export_busy() const { return worker.busy(); }

}  // namespace qm_logger
