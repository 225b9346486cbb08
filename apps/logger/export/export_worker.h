#pragma once
// The export worker: one logger file after another, it opens the output, asks the device to
// replay the file, writes every replayed frame on its own thread and checks at the end that
// as many frames arrived as the file holds.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export_job.h"
#include "frame_queue.h"
#include "logger_clock.h"

namespace qm_logger {

enum export_state : int {
    export_idle = 0,
    export_starting = 1,   // a job is queued to be opened
    export_requested = 2,  // file open, export start sent
    export_receiving = 3,  // the device accepted the export start
    export_stopping = 4,   // user stop sent to the device
    export_completed = 5,
    export_failed = 6,
    export_stopped = 7,
};

enum export_failure : int {
    failure_none = 0,
    failure_no_jobs = 1,
    failure_open = 2,
    failure_start_not_sent = 3,
    failure_start_rejected = 4,
    failure_write = 5,
    failure_stream_ended = 6,
    failure_count_mismatch = 7,
    failure_finalize = 8,
    failure_link_lost = 9,
};

struct pending_start {
    uint64_t run_id;
    uint64_t request_id;
    uint8_t disk;
    uint8_t partition;
    uint16_t file_index;
};
static_assert(sizeof(pending_start) == 24);

struct export_status {
    int state = export_idle;
    int failure = failure_none;
    uint64_t change_count = 0;
    int32_t list_index = -1;
    uint64_t frames_received = 0;
    uint64_t frames_expected = 0;
    size_t queued_jobs = 0;
    float progress = 0.0f;
    bool output_open = false;
    // A failed or stopped export's file that holds frames, renamed as incomplete (empty when
    // none was kept).
    std::wstring partial_output;
};

class export_worker {
public:
    using request_hook = std::function<bool(const logger_export_job_t&)>;

    // A replay that sends neither a frame nor an answer for this long has ended.
    static constexpr std::chrono::seconds silence_limit{30};

    export_worker(request_hook request_start, request_hook request_stop, steady_clock_fn clock = {},
                  frame_queue_limits queue_limits = {});
    ~export_worker();
    export_worker(const export_worker&) = delete;
    export_worker& operator=(const export_worker&) = delete;

    // GUI thread.
    bool start(std::vector<logger_export_job_t> jobs);
    void service();
    void stop_export(bool user);
    export_status status() const;
    bool busy() const;
    bool busy_or_open() const;

    // Device library threads.
    bool push_frame(int kind, uint16_t length, const void* data);

    // The frames of one delivering thread, gathered so that a whole batch is handed over
    // with one lock. Only one thread at a time may use it. Until batching is switched on
    // (when the thread will call flush() at the end of each batch it delivers), every frame
    // is handed over at once.
    class frame_batcher {
    public:
        explicit frame_batcher(export_worker& worker) : worker_(worker) {}
        // False when no export receives the frame.
        bool add(int kind, uint16_t length, const void* data);
        // The Ethernet record is built in place.
        bool add_eth(const eth_frame_event& ev);
        void flush();
        void set_batching(bool on);
        // Forgets what is held (the delivering thread no longer calls in).
        void discard() { batch_.clear(); }

    private:
        // Where the next frame of `stored` bytes goes: null when no export receives it.
        frame_batch* batch_for(size_t stored);

        export_worker& worker_;
        frame_batch batch_;
        std::atomic<bool> batching_{false};
    };
    void on_start_response(bool accepted, uint8_t disk, uint8_t partition, uint16_t file);
    void on_stop_response(bool error);
    // The device link ended: the answers its connection still owed never come, and must not be
    // taken for those of a replay on the next link.
    void link_closed();
    // The connection was lost: a running export fails once the frames received before the
    // loss are written; a stop in progress ends.
    void on_link_lost();

    // For tests: threads currently held back by a full queue.
    size_t blocked_deliveries() const { return frame_queue_.waiting_pushers(); }

private:
    static bool is_busy(int s) { return s >= export_starting && s <= export_receiving; }
    bool output_open_locked() const { return blf_handle != 0 || asc_stream.is_open(); }
    void set_state_locked(int s);
    void fail_locked(int reason);
    void start_next_job();
    void worker_loop();
    struct frame_ref {
        int32_t kind;
        uint16_t length;
        uint64_t request_id;
        const uint8_t* bytes;
        size_t stored;
    };
    void handle_packet_locked(const frame_ref& p);
    bool write_frame_locked(const frame_ref& p);
    void finish_job_locked();
    bool close_outputs_locked();
    // After a failure or stop: removes outputs without frames, cuts and marks the others.
    void settle_outputs_locked();
    void check_silence_locked(steady_time now);
    void note_activity(steady_time now);
    void publish_accept_locked();
    void publish_state_locked();
    void owe_stop_answer_locked();
    bool take_owed_stop_answer_locked();

    request_hook request_start;
    request_hook request_stop;
    steady_clock_fn clock_;

    std::mutex job_lock;
    mutable std::mutex status_lock;
    std::deque<logger_export_job_t> jobs;
    std::deque<pending_start> pending_starts;
    // "file export stop" answers the device still owes for replays that already ended here
    // (stopped, failed or complete), oldest first, with the time each became owed.
    std::deque<steady_time> owed_stop_answers;
    uint64_t end_answer_request_ = 0;  // request whose end answer has arrived
    frame_queue frame_queue_;
    std::atomic<bool> stop_flag{false};
    int state = export_idle;
    bool stop_request_pending = false;
    int failure = failure_none;
    uint64_t change_count = 0;
    uint64_t run_id = 0;
    uint64_t last_request_id = 0;
    uint64_t current_request_id = 0;
    logger_export_job_t current_job{};
    std::wstring partial_output;  // see export_status
    uint64_t blf_handle = 0;
    std::ofstream asc_stream;
    std::wstring pcap_path;
    std::ofstream pcap_stream;
    uint64_t frames_received = 0;
    uint64_t frames_expected = 0;
    uint64_t first_timestamp = ~uint64_t{0};
    std::thread thread;
    std::string line_buffer_;  // worker thread only: one ASC line at a time

    // Read by push_frame without status_lock: the request whose frames are accepted (0 =
    // none), set from the device's acceptance of its start until its end answer.
    std::atomic<uint64_t> accept_id_{0};
    // Copies of `state` and of "an output is open" for the lock-free busy tests.
    std::atomic<int> state_pub_{export_idle};
    std::atomic<bool> open_pub_{false};
    // Last time a frame or an answer for the current request arrived (silence rule).
    std::atomic<steady_time::rep> last_activity_{0};
};

}  // namespace qm_logger
