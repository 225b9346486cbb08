/*
 * Runs a queue of export jobs, each of which asks the device to replay one stored file and writes
 * the arriving frames to an ASC, BLF or capture file. A job goes from export_starting through
 * export_requested to export_receiving, and ends completed, stopped or failed. Device threads tag
 * frames with the current request id and queue them; the worker thread writes them under
 * status_lock and drops those with an old id. Commands to the device go out from service(),
 * start() and stop_export(), not from the worker thread, which leaves flags for service() to act
 * on. Where both locks are needed, job_lock is taken before status_lock.
 */
#include "export_worker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "asc_writer.h"
#include "blf_output.h"
#include "partial_output.h"
#include "pcap_writer.h"

namespace qm_logger {

namespace {

// All ones instead of 0, so that a first frame stamped 0 still counts as a time that has been set.
constexpr uint64_t unset_timestamp = ~uint64_t{0};
// Packets handled per hold of status_lock: long enough to keep locking cheap, short enough
// that a stop or a status read never waits long.
constexpr size_t packets_per_hold = 256;
constexpr size_t classic_can_bytes = offsetof(can_frame_record, data) + 8;

uint64_t read_u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The record as delivered; bytes a batch did not keep (see frame_batcher::add) are zero.
// Whole records and classic CAN frames, nearly every frame, are copied with sizes known to the
// compiler (a few moves instead of a library call per frame).
template <class T>
T record_of(const uint8_t* p, size_t stored) {
    T r;
    // Needs n below sizeof r, or the size of the cleared rest would wrap around. The test on
    // stored below ensures that.
    auto keep = [&](size_t n) {
        std::memcpy(&r, p, n);
        std::memset(reinterpret_cast<uint8_t*>(&r) + n, 0, sizeof r - n);
    };
    if (stored >= sizeof r) {
        std::memcpy(&r, p, sizeof r);
    } else if constexpr (sizeof(T) > classic_can_bytes) {
        // Both calls do the same; the first has a length the compiler knows. The branch is
        // compiled only for types larger than that length, because for a smaller one the rest to
        // clear would be negative.
        if (stored == classic_can_bytes) keep(classic_can_bytes);
        else keep(stored);
    } else {
        keep(stored);
    }
    return r;
}

}  // namespace

// ---- export_worker ----------------------------------------------------------------------

export_worker::export_worker(request_hook start_hook, request_hook stop_hook, steady_clock_fn clock,
                             frame_queue_limits queue_limits)
    : request_start(std::move(start_hook)),
      request_stop(std::move(stop_hook)),
      clock_(std::move(clock)),
      frame_queue_(queue_limits) {
    current_job.list_index = -1;
}

// Order matters: the export is ended without a device command, the flag is set and the queue woken
// so that the worker leaves its wait, and only after the join are the outputs closed for good. The
// worker uses the members until it has been joined.
export_worker::~export_worker() {
    stop_export(false);
    stop_flag.store(true);
    frame_queue_.push_wake();
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> lk(status_lock);
    close_outputs_locked();
}

void export_worker::set_state_locked(int s) {
    state = s;
    // Lets a poller notice a change even when the state is back at the value it saw last.
    ++change_count;
    publish_state_locked();
}

void export_worker::fail_locked(int reason) {
    // Read before closing, which resets it. The outputs are settled only once they are closed, and
    // only if this job had opened any.
    const bool had_output = output_open_locked();
    close_outputs_locked();
    if (had_output) settle_outputs_locked();
    // One failed job ends the whole run; the jobs still waiting are dropped.
    jobs.clear();
    failure = reason;
    set_state_locked(export_failed);
}

void export_worker::note_activity(steady_time now) {
    last_activity_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
}

// Has to be called after each change to the state, the request id or end_answer_request_, because
// the producers look at accept_id_ alone.
void export_worker::publish_accept_locked() {
    // Frames enter a job only between the device's acceptance of its export start and the
    // end answer of that replay: anything the device sends outside (a live GPS fix) is no
    // part of the file.
    const bool open = state == export_receiving && output_open_locked() && current_request_id != 0 &&
                      end_answer_request_ != current_request_id;
    // Pairs with the acquire loads in push_frame and batch_for. 0 means that frames are refused.
    accept_id_.store(open ? current_request_id : 0, std::memory_order_release);
}

bool export_worker::start(std::vector<logger_export_job_t> new_jobs) {
    // The thread is created by the first start and then kept for later runs.
    if (!thread.joinable()) thread = std::thread([this] { worker_loop(); });
    {
        std::lock_guard<std::mutex> jl(job_lock);
        std::lock_guard<std::mutex> sl(status_lock);
        // A running export is left as it is, and the new list is not taken.
        if (is_busy(state)) return false;
        // Makes a start_next_job that is still opening a file, and start answers still on their
        // way, recognisable as belonging to an older run.
        ++run_id;
        close_outputs_locked();
        jobs.assign(std::make_move_iterator(new_jobs.begin()), std::make_move_iterator(new_jobs.end()));
        current_job = logger_export_job_t{};
        current_job.list_index = -1;
        partial_output.clear();
        frames_received = 0;
        frames_expected = 0;
        stop_request_pending = false;
        failure = failure_none;
        if (jobs.empty()) {
            failure = failure_no_jobs;
            set_state_locked(export_failed);
        } else {
            set_state_locked(export_starting);
        }
    }
    // Called with both locks released, since start_next_job takes them itself.
    service();
    std::lock_guard<std::mutex> sl(status_lock);
    // export_completed counts as success because a job without frames is already finished inside
    // service().
    return state == export_starting || state == export_requested || state == export_receiving ||
           state == export_completed;
}

// Has to be called repeatedly during an export: the worker thread only sets stop_request_pending
// or export_starting, and the stop command and the next job wait until this runs.
void export_worker::service() {
    bool send_stop = false;
    logger_export_job_t stop_job;
    int s;
    {
        std::lock_guard<std::mutex> sl(status_lock);
        if (stop_request_pending) {
            stop_request_pending = false;
            stop_job = current_job;
            send_stop = true;
            // Noted before the command goes out, because the answer may arrive on another thread
            // before request_stop returns. If sending fails, the entry is taken back below.
            owe_stop_answer_locked();
        }
        s = state;
    }
    if (send_stop && !(request_stop && request_stop(stop_job))) {
        std::lock_guard<std::mutex> sl(status_lock);
        // The list can be empty by now if the link was closed in the meantime.
        if (!owed_stop_answers.empty()) owed_stop_answers.pop_back();
    }
    if (s == export_starting) start_next_job();
}

// Works in three steps: take a job under the lock, open its file without one, then lock again and
// go on only if the run is still the same. The command is sent last, when everything that its
// answer needs is in place.
void export_worker::start_next_job() {
    logger_export_job_t job;
    uint64_t r;
    {
        std::lock_guard<std::mutex> sl(status_lock);
        if (state != export_starting || jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        // Compared again after the unlocked open; a stop or a new start in between changes run_id.
        r = run_id;
        current_job = job;
        frames_received = 0;
        frames_expected = job.info.message_count;
    }

    // Opened without any lock: creating a file may take a while.
    std::ofstream asc;
    uint64_t blf = 0;
    bool opened;
    if (job.format == export_format_asc) {
        std::optional<std::ofstream> stream = open_asc(job);
        opened = stream.has_value();
        if (opened) asc = std::move(*stream);
    } else {
        blf = open_blf(job);
        opened = blf != 0;
    }

    if (!opened) {
        if (blf) end_blf(blf);
        std::lock_guard<std::mutex> sl(status_lock);
        // If the run was stopped or replaced meanwhile, the failed open must not mark the new
        // state as failed.
        if (state == export_starting && run_id == r) fail_locked(failure_open);
        return;
    }

    std::unique_lock<std::mutex> jl(job_lock);
    std::unique_lock<std::mutex> sl(status_lock);
    // The file opened here belongs to nobody any more. It is closed through the local variables,
    // after unlocking, and the members of the newer run stay untouched.
    if (state != export_starting || run_id != r) {
        sl.unlock();
        jl.unlock();
        if (blf) end_blf(blf);
        if (asc.is_open()) asc.close();
        return;
    }
    close_outputs_locked();
    if (blf) {
        blf_handle = blf;
    } else {
        asc_stream = std::move(asc);
    }
    publish_state_locked();
    first_timestamp = unset_timestamp;
    ++last_request_id;
    // 0 means no request, so the counter skips it when it wraps.
    if (last_request_id == 0) last_request_id = 1;
    current_request_id = last_request_id;
    frame_queue_.set_active(current_request_id);
    set_state_locked(export_requested);
    note_activity(steady_now(clock_));
    // With no frames to come there is no replay to request. The file is finished at once with its
    // header alone.
    if (frames_expected == 0) {
        finish_job_locked();
        publish_accept_locked();
        return;
    }
    publish_accept_locked();
    const uint64_t request_id = current_request_id;
    // Registered before sending, since the answer can come at once. The answer names only disk,
    // partition and file, and this entry leads back from those to the run and the request.
    pending_starts.push_back(
        pending_start{r, request_id, job.info.disk, job.info.partition, job.info.file_index});
    const logger_export_job_t sent = current_job;
    // on_start_response needs status_lock and may run while the command is still being sent.
    sl.unlock();

    // job_lock stays held: a concurrent start or stop waits until the command is out.
    const bool ok = request_start && request_start(sent);
    if (!ok) {
        sl.lock();
        auto it = std::find_if(pending_starts.begin(), pending_starts.end(),
                               [&](const pending_start& p) { return p.request_id == request_id; });
        if (it != pending_starts.end()) pending_starts.erase(it);
        // The worker thread needs only status_lock, so it may have ended this job meanwhile. Its
        // id is then no longer current and the failure already recorded stays.
        if (current_request_id == request_id) {
            fail_locked(failure_start_not_sent);
            publish_accept_locked();
        }
    }
}

// Takes the oldest entry for the file. If a file is stopped and started again before the first
// answer, that answer uses up the old entry and is ignored, and the second one reaches the new
// request.
void export_worker::on_start_response(bool accepted, uint8_t disk, uint8_t partition, uint16_t file) {
    std::lock_guard<std::mutex> sl(status_lock);
    auto it = std::find_if(pending_starts.begin(), pending_starts.end(), [&](const pending_start& p) {
        return p.disk == disk && p.partition == partition && p.file_index == file;
    });
    if (it == pending_starts.end()) return;
    // Computed before the erase, which invalidates the iterator.
    const bool match = it->run_id == run_id && it->request_id == current_request_id;
    pending_starts.erase(it);
    if (!match) return;
    note_activity(steady_now(clock_));
    if (accepted) {
        // An acceptance moves only a waiting request on; in another state it has no effect beyond
        // the activity time.
        if (state == export_requested) {
            set_state_locked(export_receiving);
            publish_accept_locked();
        }
    } else if (is_busy(state) && output_open_locked()) {
        fail_locked(failure_start_rejected);
        publish_accept_locked();
    }
}

// Answers from the old connection will not come. Entries left behind would claim the first answers
// on the next connection.
void export_worker::link_closed() {
    std::lock_guard<std::mutex> sl(status_lock);
    owed_stop_answers.clear();
    pending_starts.clear();
}

void export_worker::owe_stop_answer_locked() { owed_stop_answers.push_back(steady_now(clock_)); }

bool export_worker::take_owed_stop_answer_locked() {
    // A device that never answered (link lost) must not swallow answers forever.
    const steady_time now = steady_now(clock_);
    // Entries are in time order, so dropping from the front can stop at the first one that is
    // still young enough.
    while (!owed_stop_answers.empty() && now - owed_stop_answers.front() > silence_limit)
        owed_stop_answers.pop_front();
    if (owed_stop_answers.empty()) return false;
    owed_stop_answers.pop_front();
    return true;
}

// The device uses one kind of message both to answer a stop and to report the end of a replay. The
// owed list tells them apart: if an answer is owed, this message settles it and does not end the
// current job.
void export_worker::on_stop_response(bool error) {
    std::unique_lock<std::mutex> sl(status_lock);
    // Taken before the state is looked at, so the answer that ends export_stopping also removes
    // its entry.
    const bool owed = take_owed_stop_answer_locked();
    if (state == export_stopping) {
        if (error) {
            fail_locked(failure_stream_ended);
        } else {
            set_state_locked(export_stopped);
        }
        publish_accept_locked();
        return;
    }
    // The answer of a replay that already ended (stopped, failed or complete) belongs to that
    // replay, not to the one running now.
    if (owed) return;
    if (is_busy(state) && output_open_locked()) {
        note_activity(steady_now(clock_));
        // Closes the door to new frames at once, while those already queued are still written.
        end_answer_request_ = current_request_id;  // its end, with an error or without
        publish_accept_locked();
        const uint64_t id = current_request_id;
        // The worker needs status_lock to drain the queue, so it is not held during the push.
        sl.unlock();
        // Queued behind every frame that came before it, so those are written either way.
        frame_queue_.push_one(error ? packet_end_error : packet_end, id, nullptr, 0);
    }
}

void export_worker::on_link_lost() {
    std::unique_lock<std::mutex> sl(status_lock);
    owed_stop_answers.clear();
    pending_starts.clear();
    if (state == export_stopping) {
        set_state_locked(export_stopped);  // no answer will come
        publish_accept_locked();
        return;
    }
    if (!is_busy(state)) return;
    // Between two jobs there is no open file and nothing queued that a marker would have to wait
    // for, so the run fails right here.
    if (!output_open_locked() || current_request_id == 0) {
        fail_locked(failure_link_lost);
        publish_accept_locked();
        return;
    }
    const uint64_t id = current_request_id;
    sl.unlock();
    // Frames received before the loss are written first. If they complete the job, the marker
    // carries an outdated id by then and is ignored.
    frame_queue_.push_one(packet_link_lost, id, nullptr, 0);
}

// True means queued, not written. A write failure shows up later in status().
bool export_worker::push_frame(int kind, uint16_t length, const void* data) {
    if (!data) return false;
    const uint64_t id = accept_id_.load(std::memory_order_acquire);
    if (id == 0) return false;
    frame_queue_.push_one(kind, id, data, length);
    return true;
}

// ---- frame_batcher ----------------------------------------------------------------------

frame_batch* export_worker::frame_batcher::batch_for(size_t stored) {
    const uint64_t id = worker_.accept_id_.load(std::memory_order_acquire);
    if (id == 0) return nullptr;
    // A batch carries a single request id, so a change of id sends off the old batch first. Its
    // frames keep the old id, and the worker drops them.
    if (!batch_.empty() && (batch_.request_id != id || !batch_.has_room(stored))) flush();
    batch_.request_id = id;
    return &batch_;
}

bool export_worker::frame_batcher::add(int kind, uint16_t length, const void* data) {
    if (!data) return false;
    // Without batching nothing is held back, and the frame goes straight to the queue.
    if (!batching_.load(std::memory_order_relaxed)) return worker_.push_frame(kind, length, data);
    // A classic CAN frame keeps its header and 8 data bytes: the writers read no further.
    const bool classic_can = kind == frame_can && length == sizeof(can_frame_record) &&
                             !(static_cast<const can_frame_record*>(data)->fd_flags & 1);
    const size_t stored = classic_can ? classic_can_bytes : std::max<size_t>(length, record_size(kind));
    frame_batch* b = batch_for(stored);
    if (!b) return false;
    if (classic_can) {
        std::memcpy(b->append(kind, length, stored), data, stored);
    } else {
        b->append_copy(kind, data, length);
    }
    return true;
}

bool export_worker::frame_batcher::add_eth(const eth_frame_event& ev) {
    if (!batching_.load(std::memory_order_relaxed)) {
        // On the heap: a 1.6 KB record is too much for the stack of some library threads.
        auto record = std::make_unique<eth_frame_record>();
        build_eth_frame_record(ev, record.get());
        return worker_.push_frame(frame_eth, eth_record_size, record.get());
    }
    // Kept only up to the frame's last byte: the Ethernet writers read no further.
    const size_t n = ev.data ? std::min<size_t>(ev.length, eth_frame_max_bytes) : 0;
    frame_batch* b = batch_for(eth_data_offset + n);
    if (!b) return false;
    build_eth_record_head(ev, b->append(frame_eth, eth_record_size, eth_data_offset + n));
    return true;
}

// The worker cannot see frames still held in batch_. They have to be flushed before an end marker
// is queued, or the count comes up short when that marker is handled.
void export_worker::frame_batcher::flush() {
    if (!batch_.empty()) worker_.frame_queue_.push(batch_);
}

void export_worker::frame_batcher::set_batching(bool on) {
    // Flushing first keeps the order: held frames reach the queue before the next one that is
    // pushed directly.
    if (!on) flush();
    batching_.store(on, std::memory_order_relaxed);
}

void export_worker::worker_loop() {
    std::deque<frame_batch> batches;
    while (!stop_flag.load()) {
        // The wait is limited so that the silence check also runs when nothing arrives. The do
        // loop then passes once with no packets.
        const bool got = frame_queue_.pop(batches, std::chrono::milliseconds(100));
        if (stop_flag.load()) break;
        auto batch = batches.cbegin();
        size_t i = 0;
        do {
            // Taken anew for each group: 600 packets are handled in holds of 256, 256 and 88, and
            // other threads can get in between.
            std::lock_guard<std::mutex> sl(status_lock);
            for (size_t held = 0; batch != batches.cend() && held < packets_per_hold; ++held) {
                const frame_batch::entry& e = (*batch)[i];
                handle_packet_locked(
                    frame_ref{e.kind, e.length, batch->request_id, batch->bytes_of(e), e.stored});
                // Entry i is read before the size is compared, so a batch in the queue must not be
                // empty. flush() keeps to this.
                if (++i == batch->size()) ++batch, i = 0;
            }
            const steady_time now = steady_now(clock_);
            // Set before the silence check, so time spent writing a long batch does not count as
            // silence of the device.
            if (got) note_activity(now);
            check_silence_locked(now);
        } while (batch != batches.cend());
        frame_queue_.recycle(batches);
    }
}

// Drops whatever does not belong to the open job. When a job ends in the middle of a batch, the id
// becomes 0 and the rest of that batch falls through here.
void export_worker::handle_packet_locked(const frame_ref& p) {
    if (!is_busy(state) || !output_open_locked() || current_request_id == 0 ||
        p.request_id != current_request_id)
        return;
    if (p.kind == packet_end) {
        // The last expected frame already ends the job, so a marker that gets this far usually
        // finds too few: 90 of 100 frames gives failure_count_mismatch.
        if (frames_received == frames_expected) {
            finish_job_locked();
        } else {
            fail_locked(failure_count_mismatch);
        }
        publish_accept_locked();
        return;
    }
    if (p.kind == packet_end_error || p.kind == packet_link_lost) {
        fail_locked(p.kind == packet_link_lost ? failure_link_lost : failure_stream_ended);
        publish_accept_locked();
        return;
    }
    // Unknown kinds and empty packets are skipped without being counted.
    if (p.kind < frame_can || p.kind > frame_eth || p.length == 0) return;
    const uint64_t t = read_u64(p.bytes + (p.kind == frame_eth ? eth_time_offset : 0));
    // The first frame sets the time origin for the whole file; closing the outputs resets it for
    // the next job.
    if (first_timestamp == unset_timestamp) first_timestamp = t;
    if (write_frame_locked(p)) {
        ++frames_received;
        if (frames_expected == 0 || frames_received >= frames_expected) {
            // The device still sends its end answer for this replay, unless it already came
            // (it can overtake the last frames still queued here).
            if (end_answer_request_ != current_request_id) owe_stop_answer_locked();
            finish_job_locked();
            publish_accept_locked();
        }
    } else {
        // The device is still sending. The stop command is left to service(), because this runs on
        // the worker thread with status_lock held.
        stop_request_pending = true;
        fail_locked(failure_write);
        publish_accept_locked();
    }
}

bool export_worker::write_frame_locked(const frame_ref& p) {
    const uint64_t first = first_timestamp;
    const uint64_t base = current_job.base_offset_us;
    if (current_job.format == export_format_asc) {
        // Reused for each frame, so its capacity is kept and long lines do not allocate every
        // time.
        std::string& line = line_buffer_;
        line.clear();
        switch (p.kind) {
        case frame_can:
            append_asc_can_line(line, record_of<can_frame_record>(p.bytes, p.stored), first, base);
            break;
        case frame_lin:
            append_asc_lin_line(line, record_of<lin_frame_record>(p.bytes, p.stored), first, base);
            break;
        case frame_gps:
            append_asc_gps_line(line, record_of<gps_record>(p.bytes, p.stored), first, base);
            break;
        // Gets the stored size, not the record length, so that the builder stops at the bytes the
        // batch kept.
        case frame_eth: append_asc_eth_line(line, p.bytes, p.stored, first, base); break;
        default: return false;
        }
        return write_asc_line(asc_stream, line);
    }
    switch (p.kind) {
    case frame_can:
        return write_blf_can(blf_handle, record_of<can_frame_record>(p.bytes, p.stored), first, base);
    case frame_lin:
        return write_blf_lin(blf_handle, record_of<lin_frame_record>(p.bytes, p.stored), first, base);
    case frame_gps: return write_blf_gps(blf_handle, record_of<gps_record>(p.bytes, p.stored), first, base);
    // In a BLF job, Ethernet frames go to a separate capture file next to the BLF output.
    case frame_eth: return write_pcap_frame(pcap_path, pcap_stream, current_job, p.bytes, p.stored, first);
    default: return false;
    }
}

// Success depends on the close, because buffered data may fail to reach the disk only then. With
// jobs left, the state goes back to export_starting and the next service() call opens the next
// file.
void export_worker::finish_job_locked() {
    if (close_outputs_locked()) {
        if (!jobs.empty()) {
            set_state_locked(export_starting);
        } else {
            failure = failure_none;
            set_state_locked(export_completed);
        }
    } else {
        close_outputs_locked();
        settle_outputs_locked();
        jobs.clear();
        failure = failure_finalize;
        set_state_locked(export_failed);
    }
}

void export_worker::settle_outputs_locked() {
    // Uses frames_received of the job that just ended, so this must run before the next job resets
    // the count.
    partial_output = settle_partial_outputs(current_job, frames_received);
}

// Closes each output even if one before it fails, and returns false if any of them could not be
// finished. It can be called with nothing open.
bool export_worker::close_outputs_locked() {
    // Frames are refused from here on, before the files go away.
    current_request_id = 0;
    accept_id_.store(0, std::memory_order_release);
    bool ok = true;
    if (blf_handle) {
        ok = end_blf(blf_handle);
        blf_handle = 0;
    }
    if (asc_stream.is_open()) {
        asc_stream.close();
        // close() writes the last buffered bytes and reports trouble only through the stream
        // state, which is then cleared so that it does not carry over to the next job.
        if (asc_stream.fail() || asc_stream.bad()) ok = false;
        asc_stream.clear();
    }
    // The capture's last buffered bytes are written here; losing them must not pass as done.
    if (!close_pcap(pcap_path, pcap_stream)) ok = false;
    first_timestamp = unset_timestamp;
    frame_queue_.discard();
    publish_state_locked();
    return ok;
}

void export_worker::check_silence_locked(steady_time now) {
    // Waiting for the start answer is covered too, so a device that never replies does not keep a
    // job open.
    if (state != export_requested && state != export_receiving) return;
    if (!output_open_locked()) return;
    // The time is stored as a plain tick count to fit an atomic, and is turned back into a time
    // point here.
    const steady_time last{steady_time::duration(last_activity_.load(std::memory_order_relaxed))};
    if (now - last <= silence_limit) return;
    // The replay stalled or the link is gone; tell the device to stop in case it still hears.
    // A start it never answered is no longer waited for: its entry would otherwise take the
    // answer to the next start of the same file, which then never gets its frames.
    const uint64_t silent = current_request_id;
    std::erase_if(pending_starts, [&](const pending_start& p) { return p.request_id == silent; });
    stop_request_pending = true;
    fail_locked(failure_stream_ended);
    publish_accept_locked();
}

// With user set and a file open, the device is told to stop and the state stays export_stopping
// until its answer arrives. Otherwise the export is stopped at once and no command is sent.
void export_worker::stop_export(bool user) {
    bool send_stop = false;
    logger_export_job_t stop_job;
    {
        // Waits for a start command that is being sent, so the stop cannot reach the device ahead
        // of it.
        std::lock_guard<std::mutex> jl(job_lock);
        std::lock_guard<std::mutex> sl(status_lock);
        if (!is_busy(state)) return;
        ++run_id;
        jobs.clear();
        stop_request_pending = false;
        int next = export_stopped;
        partial_output.clear();
        // Without an open output no replay is running for this job, so there is nothing to tell
        // the device.
        if (user && output_open_locked()) {
            stop_job = current_job;
            next = export_stopping;
            send_stop = true;
            owe_stop_answer_locked();
        }
        state = next;
        const bool had_output = output_open_locked();
        close_outputs_locked();
        if (had_output) settle_outputs_locked();
        failure = failure_none;
        ++change_count;
        publish_state_locked();
    }
    if (send_stop) {
        const bool sent = request_stop && request_stop(stop_job);
        if (!sent) {
            std::lock_guard<std::mutex> sl(status_lock);
            if (!owed_stop_answers.empty()) owed_stop_answers.pop_back();
            // No answer will come for a command that was not sent. The state is checked because a
            // lost link may already have ended the wait.
            if (state == export_stopping) set_state_locked(export_stopped);
        }
    }
}

// Copies everything under one lock so that the fields fit together. It may wait for a group of
// writes; busy() does not.
export_status export_worker::status() const {
    std::lock_guard<std::mutex> sl(status_lock);
    export_status s;
    s.state = state;
    s.failure = failure;
    s.change_count = change_count;
    s.list_index = current_job.list_index;
    s.frames_received = frames_received;
    s.frames_expected = frames_expected;
    s.queued_jobs = jobs.size();
    // Set directly because a completed job with no expected frames has nothing to divide by.
    // Otherwise 50 of 200 frames gives 0.25.
    if (state == export_completed) {
        s.progress = 1.0f;
    } else if (frames_expected > 0) {
        s.progress = static_cast<float>(static_cast<double>(std::min(frames_received, frames_expected)) /
                                        static_cast<double>(frames_expected));
    }
    s.output_open = output_open_locked();
    s.partial_output = partial_output;
    return s;
}

// Mirrors the state for the lock-free readers; a change to the state or the outputs is invisible
// to them until this has run.
void export_worker::publish_state_locked() {
    state_pub_.store(state, std::memory_order_release);
    open_pub_.store(output_open_locked(), std::memory_order_release);
}

// Lock-free: the device threads ask for every GPS record, and must never wait for a batch of
// writes to finish.
bool export_worker::busy() const { return is_busy(state_pub_.load(std::memory_order_acquire)); }

bool export_worker::busy_or_open() const {
    return is_busy(state_pub_.load(std::memory_order_acquire)) || open_pub_.load(std::memory_order_acquire);
}

}  // namespace qm_logger
