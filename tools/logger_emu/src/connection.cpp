// One session with the workbench's device library: commands in, answers and frames out.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <thread>

#include "batch_pipeline.h"
#include "emulator.h"
#include "qmdev_wire.h"
#include "qm_os/process.h"
#include "qm_os/local_time.h"

namespace qm_emu {

namespace w = qmdev_wire;

namespace {

// Seconds since 1970 of a UTC civil time; fields out of range carry over as timegm's do.
int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    // Counting in months lets an out-of-range month carry into the year: month 13 of 2024 is
    // 24300, which gives 2025 and month 1.
    const int months = year * 12 + (month - 1);
    // Negative counts must round down, where plain division rounds towards zero: -1 gives year -1
    // and month 12.
    const int y = months >= 0 ? months / 12 : -((-months + 11) / 12);
    const unsigned m = static_cast<unsigned>(months - y * 12 + 1);
    const sys_days first = std::chrono::year{y} / std::chrono::month{m} / 1;
    // Day and time are added as durations, so they carry too: day 0 is the last day of the month
    // before.
    const seconds t =
        first.time_since_epoch() + days{day - 1} + hours{hour} + minutes{minute} + seconds{second};
    return t.count();
}

void sleep_ms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Upper-case hex of a received record, so a trace shows exactly what arrived.
std::string hex_bytes(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

// One peer, up to three threads: serve() reads and answers commands, replay_ sends a file's frames
// and gps_ sends live fixes and keep-alives. The device lock is released before anything is sent,
// because answers can sleep and sends can block. Where live_mu_ is combined with the device lock
// or send_mu_, live_mu_ is taken first; keep that order.
class connection {
public:
    // Emulator and options are held by reference and must outlive the connection.
    connection(emulator& emu, qm_net::socket sock, uint64_t id)
        : emu_(emu), o_(emu.opts()), sock_(std::move(sock)), id_(id) {}

    void serve();

private:
    // ---- output ----
    bool send_raw(const uint8_t* p, size_t n) {
        // Held for the whole message, so bytes from the three threads cannot mix within the
        // stream. The state is tested behind it, so a sender that waited while the connection
        // closed gives up.
        std::lock_guard<std::mutex> lk(send_mu_);
        if (!open_.load() || frozen_.load()) return false;
        // Closing the connection shuts the socket down, which ends a send the peer never reads.
        last_send_ms_.store(steady_ms());
        if (sock_.send_all(p, n, qm_net::no_deadline) == qm_net::io_result::done) return true;
        // A failed send may have left half a message behind, after which the peer could not find
        // the next header; the connection is given up.
        open_.store(false);
        return false;
    }
    bool send(uint16_t kind, const void* body, size_t len) {
        // Header and body share one buffer, so that they leave under a single hold of the send
        // lock.
        std::vector<uint8_t> m(w::header_size + len);
        w::write_header(m.data(), kind, uint32_t(len));
        if (len) std::memcpy(m.data() + w::header_size, body, len);
        return send_raw(m.data(), m.size());
    }
    void send_malformed();
    // The body is the code, the error, six zero bytes and then the payload from offset 8. A
    // payload over the maximum is cut.
    void answer(uint8_t code, uint8_t err, const void* payload = nullptr, size_t len = 0) {
        sleep_ms(o_.answer_delay_ms);
        // The bad message goes ahead of the real answer, so the peer has to get past it to see its
        // answer.
        if (o_.malformed) send_malformed();
        uint8_t body[8 + QMDEV_LOGGER_PAYLOAD_MAX] = {};
        body[0] = code;
        body[1] = err;
        len = std::min<size_t>(len, QMDEV_LOGGER_PAYLOAD_MAX);
        if (payload && len) std::memcpy(body + 8, payload, len);
        send(w::k_logger_response, body, 8 + len);
    }
    void config_reply(uint8_t command, uint8_t error, uint16_t count) {
        sleep_ms(o_.answer_delay_ms);
        if (o_.malformed) send_malformed();
        dev_config_reply r{command, error, count};
        send(w::k_dev_config_reply, &r, sizeof r);
    }

    // ---- input ----
    bool read_exact(uint8_t* p, size_t n, qm_net::deadline until = qm_net::no_deadline) {
        return sock_.receive_exact(p, n, until) == qm_net::io_result::done;
    }
    bool handshake();
    void handle(uint16_t kind, const uint8_t* body, size_t len);
    void handle_logger(const uint8_t* req);
    // Sections of handle_logger; a is the request's argument block (request offset 8).
    bool format_disk(const uint8_t* a);
    // This one and start_export send their own answers; format_disk and delete_files return a
    // result that handle_logger answers.
    void answer_file_info(const uint8_t* a);
    void start_export(const uint8_t* a);
    void stop_recording();
    bool delete_files(const uint8_t* a);
    void handle_config_cmd(const dev_config_command& c);

    // ---- device state helpers (device lock held by the caller) ----
    disk_info make_disk_info();
    runtime_status make_runtime_status();
    // A negative offset works through unsigned wrap-around: -5 becomes 2^64 - 5, and the sum is
    // host time minus 5.
    uint64_t device_clock_us() const { return host_utc_us() + uint64_t(dev_->clock_offset_us); }
    uint64_t files_bytes(const emu_partition& p) const {
        uint64_t b = 0;
        // Uses the size that the file information reports, so a partition's usage matches its
        // listed files.
        for (const auto& f : p.files) b += uint64_t(file_size_kb(f.recipe.frames)) * 1024;
        return b;
    }
    uint64_t recording_growth() const {
        // A running recording grows by 1 MiB a second: 2500 ms count as 2621440 bytes.
        return dev_->recording ? (steady_ms() - dev_->record_start_ms) * 1048576ull / 1000 : 0;
    }

    // ---- replay ----
    void start_replay(const file_recipe& recipe);
    void replay_main(file_recipe recipe);
    void stop_replay();
    void gps_main();

    emulator& emu_;
    const options& o_;
    qm_net::socket sock_;
    uint64_t id_;
    // Null until the handshake finds the device; command handlers and the GPS thread run only
    // after that and use it unchecked.
    emu_device* dev_ = nullptr;
    int dev_index_ = -1;
    std::mutex send_mu_;
    // Cleared by whichever thread ends the connection; the loops of all three test it.
    std::atomic<bool> open_{true};
    // --freeze-after: the connection stays open but sends and reads nothing more, for at most
    // six times the silence limit.
    static constexpr uint64_t frozen_limit_ms = 6 * w::silence_limit_ms;
    std::atomic<bool> frozen_{false};
    std::atomic<uint64_t> frozen_since_ms_{0};
    std::atomic<uint64_t> last_send_ms_{0};
    // Counted under its own lock, since both command answers and the replay send bad messages.
    uint64_t malformed_n_ = 0;
    std::mutex malformed_mu_;

    // Stays joinable after its function has returned, and must be joined before a new thread is
    // assigned, or the program terminates.
    std::thread replay_;
    // A replay runs from its start answer to its stop answer; live GPS stays quiet meanwhile, so
    // that an export receives exactly the file's frames. live_mu_ orders the two streams.
    std::atomic<bool> replay_running_{false};
    std::mutex live_mu_;
    // Asks the replay to end without an end answer of its own; the stop command's handler or the
    // closing connection takes over.
    std::atomic<bool> replay_stop_{false};
    // Set before a replay that ends normally sends its last frames: it only has its end answer left.
    std::atomic<bool> replay_finishing_{false};
    // Used with wait_cv_ for the replay's waits, both for pacing and for a stall.
    std::mutex wait_mu_;
    std::condition_variable wait_cv_;
    std::thread gps_;
    // Touched by the GPS thread alone, so it needs no lock.
    uint64_t gps_n_ = 0;
};

// Goes round eight kinds of bad message, one per call. The counter's lock is released before
// sending.
void connection::send_malformed() {
    uint64_t n;
    {
        std::lock_guard<std::mutex> lk(malformed_mu_);
        n = malformed_n_++;
    }
    uint8_t body[128] = {};  // room for a whole CAN record
    switch (n % 8) {
    case 0:  // unknown kind
        send(0x99, body, 12);
        break;
    case 1:  // answer shorter than its header
        send(w::k_logger_response, body, 4);
        break;
    case 2: {  // frames message claiming more records than it holds
        // Claims five records, followed by a single valid one.
        w::wr32(body, 5);
        can_frame_record c{};
        c.dlc = 8;
        size_t pos = 4 + w::encode_can(body + 4, c);
        send(w::k_frames, body, pos);
        break;
    }
    case 3: {  // CAN record with an impossible DLC
        w::wr32(body, 1);
        body[4] = w::tag_can;
        // Past the count and the tag, at byte 13 of the record. CAN DLC codes end at 15, so 40
        // cannot be valid.
        body[4 + 1 + 13] = 40;
        send(w::k_frames, body, 4 + 1 + 16 + 8);
        break;
    }
    case 4:  // configuration reply of the wrong size
        send(w::k_dev_config_reply, body, 3);
        break;
    case 5:  // successful disk information without its record
        body[0] = QMDEV_LOGGER_DISK_INFO;
        // The error byte stays 0, which means success, but only 10 bytes follow the 8-byte answer
        // head.
        send(w::k_logger_response, body, 18);
        break;
    case 6:  // unknown record tag
        w::wr32(body, 1);
        body[4] = 0x7E;
        send(w::k_frames, body, 32);
        break;
    default:  // a library-side message sent the wrong way
        send(w::k_hello, body, w::hello_size);
        break;
    }
}

// Reads the hello, looks the device up by its identity and acknowledges. A false result ends the
// session before the GPS thread exists.
bool connection::handshake() {
    uint8_t m[w::header_size + w::hello_size];
    // The limit of ten seconds covers header and body together, so a peer that connects and says
    // nothing does not hold the session.
    if (!read_exact(m, sizeof m, qm_net::after(std::chrono::seconds(10)))) return false;
    uint16_t kind;
    uint32_t len;
    if (!w::read_header(m, &kind, &len) || kind != w::k_hello || len != w::hello_size) {
        emu_.trace(-1, id_, "malformed hello");
        return false;
    }
    dev_ = emu_.find_device(m + w::header_size);
    uint8_t ack[w::hello_ack_size] = {};
    // An unknown device still gets an acknowledgement, with code 1, so the peer learns why the
    // session ends.
    ack[0] = dev_ ? 0 : 1;
    w::wr32(ack + 4, w::protocol_version);
    char idhex[17];
    // Each call writes two digits and a terminator that the next call overwrites; 8 bytes fill 16
    // places and the last terminator the 17th.
    for (int i = 0; i < 8; ++i) std::snprintf(idhex + 2 * i, 3, "%02X", m[w::header_size + i]);
    dev_index_ = dev_ ? dev_->index : -1;
    emu_.trace(dev_index_, id_, "hello identity=%s %s", idhex, dev_ ? "accepted" : "unknown");
    sleep_ms(o_.open_delay_ms);
    send(w::k_hello_ack, ack, sizeof ack);
    return dev_ != nullptr;
}

void connection::serve() {
    if (handshake()) {
        // Started after the acknowledgement, so that no keep-alive or fix can come before it, and
        // with dev_ already set.
        gps_ = std::thread([this] { gps_main(); });
        // One buffer for the whole session; handlers that keep data copy it, as the next message
        // overwrites it.
        std::vector<uint8_t> body(w::max_body);
        uint8_t h[w::header_size];
        // The library sends at least a keep-alive every second.
        auto silence = [] { return qm_net::after(std::chrono::milliseconds(w::silence_limit_ms)); };
        while (open_.load()) {
            if (frozen_.load()) {
                // Reads nothing more, but not for ever: the peer has long given up by then, and
                // hung connections must not pile up to the connection limit.
                if (steady_ms() - frozen_since_ms_.load() >= frozen_limit_ms) {
                    emu_.trace(dev_index_, id_, "frozen too long: closing");
                    break;
                }
                sleep_ms(50);
                continue;
            }
            qm_net::io_result r = sock_.receive_exact(h, sizeof h, silence());
            if (r == qm_net::io_result::timed_out) {
                emu_.trace(dev_index_, id_, "silent peer: closing");
                break;
            }
            // Other results, such as a closed socket, end the loop without a trace of their own.
            if (r != qm_net::io_result::done) break;
            uint16_t kind;
            uint32_t len;
            if (!w::read_header(h, &kind, &len)) {
                emu_.trace(dev_index_, id_, "malformed header: closing");
                break;
            }
            if (!read_exact(body.data(), len, silence())) break;
            handle(kind, body.data(), len);
        }
    }
    emu_.trace(dev_index_, id_, "closed");
    // The order matters: the flag stops the loops, the shutdown ends a send that is blocked, and
    // the stop flag with the notification ends a waiting replay. Joining before these steps could
    // wait without end, and a thread still joinable when the object is destroyed would terminate
    // the program.
    open_.store(false);
    sock_.shutdown();
    replay_stop_.store(true);
    wait_cv_.notify_all();
    if (replay_.joinable()) replay_.join();
    if (gps_.joinable()) gps_.join();
}

void connection::handle(uint16_t kind, const uint8_t* body, size_t len) {
    // Kinds from 0x80 up and a second hello are not commands. A refused message is traced and
    // skipped, and the session goes on. The fixed offsets read below rely on the size check.
    if (!w::valid_body_size(kind, len) || kind >= 0x80 || kind == w::k_hello) {
        emu_.trace(dev_index_, id_, "malformed kind=%u len=%zu", kind, len);
        return;
    }
    switch (kind) {
    case w::k_keepalive: break;
    case w::k_can_config: {
        uint8_t ch = body[2];
        emu_.trace(dev_index_, id_, "can_config ch=%u arb_rate=%u data_rate=%u type=%u bytes=%s", ch,
                   w::rd32(body + 36), w::rd32(body + 40), body[13], hex_bytes(body, len).c_str());
        std::lock_guard<std::mutex> lk(dev_->mu);
        // The channel comes from the message, so it is compared with the device's count before
        // indexing; one beyond it is traced but not stored.
        if (ch < dev_->can_config.size()) dev_->can_config[ch].assign(body, body + len);
        break;
    }
    case w::k_lin_config: {
        uint8_t ch = body[1];
        emu_.trace(dev_index_, id_, "lin_config ch=%u rate=%u options=0x%02X bytes=%s", ch, w::rd32(body + 8),
                   body[12], hex_bytes(body, len).c_str());
        std::lock_guard<std::mutex> lk(dev_->mu);
        if (ch < dev_->lin_config.size()) dev_->lin_config[ch].assign(body, body + len);
        break;
    }
    case w::k_common_service: {
        uint32_t service = w::rd32(body), date = w::rd32(body + 4), time = w::rd32(body + 8);
        emu_.trace(dev_index_, id_, "common_service service=0x%08X date=0x%06X time=0x%06X", service, date,
                   time);
        if (service == QMDEV_COMMON_SERVICE_SET_CLOCK) {
            // Date 0x07E80105 with time 0x00080709 unpacks to 2024-01-05 08:07:09, or 1704442029
            // s.
            const int64_t secs = utc_seconds(int(date >> 16), int((date >> 8) & 0xFF), int(date & 0xFF),
                                             int(time >> 16), int((time >> 8) & 0xFF), int(time & 0xFF));
            std::lock_guard<std::mutex> lk(dev_->mu);
            // Storing the difference instead of the time lets the device clock run on with the
            // host's.
            dev_->clock_offset_us = secs * 1000000 - int64_t(host_utc_us());
        }
        break;
    }
    case w::k_logger_request: handle_logger(body); break;
    case w::k_dev_config_cmd: {
        dev_config_command c;
        std::memcpy(&c, body, sizeof c);
        handle_config_cmd(c);
        break;
    }
    case w::k_dev_config_block: {
        dev_config_block b;
        std::memcpy(&b, body, sizeof b);
        emu_.trace(dev_index_, id_, "dev_config_block kind=%u sub=%u", b.kind, b.payload[0]);
        std::lock_guard<std::mutex> lk(dev_->mu);
        // The cap bounds the memory a peer can fill; further blocks are traced and dropped.
        if (dev_->config_blocks.size() < 4096) dev_->config_blocks.push_back(b);
        break;
    }
    default: break;
    }
}

disk_info connection::make_disk_info() {
    disk_info d;
    // The record goes out as raw bytes, so padding and unused partition entries must be zero.
    std::memset(&d, 0, sizeof d);
    d.total_capacity = dev_->disk_total;
    d.partition_count = uint8_t(dev_->parts.size());
    d.disk_option = dev_->disk_option;
    d.cycle_overwrite = dev_->cycle_overwrite;
    d.partition_limit = dev_->partition_limit;
    for (size_t i = 0; i < dev_->parts.size() && i < 8; ++i) {
        const emu_partition& p = dev_->parts[i];
        d.partitions[i].capacity = p.capacity;
        // A running recording counts towards partition 0, where stop_recording will put its file.
        // Usage is capped at the capacity.
        d.partitions[i].used = std::min(p.capacity, files_bytes(p) + (i == 0 ? recording_growth() : 0));
        d.partitions[i].data_type = p.type;
        // The field has 16 bits; larger counts show as 65535 instead of wrapping round.
        d.partitions[i].file_count = uint16_t(std::min<size_t>(p.files.size(), 0xFFFF));
        d.partitions[i].file_cut_size = p.file_cut;
    }
    return d;
}

runtime_status connection::make_runtime_status() {
    runtime_status r;
    std::memset(&r, 0, sizeof r);
    r.state = dev_->recording ? 1 : 0;
    r.logger_ready = dev_->disk_enabled ? 1 : 0;
    r.elapsed_ms = dev_->recording ? steady_ms() - dev_->record_start_ms : 0;
    uint64_t used = recording_growth();
    for (const auto& p : dev_->parts) used += files_bytes(p);
    r.total = dev_->disk_total;
    // Capping keeps the unsigned subtraction for the free space from going below zero.
    r.used = std::min(used, r.total);
    r.free_bytes = r.total - r.used;
    return r;
}

// Expects the device lock to be free, since the commands below take it themselves. Those that
// report device state copy it under the lock and answer after releasing it.
void connection::handle_logger(const uint8_t* req) {
    const uint8_t code = req[0];
    const uint8_t* a = req + 8;  // request offset 8
    // The byte a[1] appears twice because its meaning depends on the command: export start reads
    // it as the partition, file delete as the mode.
    emu_.trace(dev_index_, id_, "logger code=%u disk=%u partition=%u mode=%u index=%u", code, a[0], a[1],
               a[1], w::rd32(a + 4));
    if (o_.fail_commands.count(code)) {
        // A forced failure of export start repeats disk, partition and the low 16 bits of the
        // index, as start_export does in its own answers.
        uint8_t p[4] = {a[0], a[1], a[4], a[5]};
        answer(code, 1, code == QMDEV_LOGGER_EXPORT_START ? p : nullptr,
               code == QMDEV_LOGGER_EXPORT_START ? 4 : 0);
        return;
    }
    switch (code) {
    case QMDEV_LOGGER_DISK_INFO: {
        disk_info d;
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            d = make_disk_info();
        }
        answer(code, 0, &d, sizeof d);
        break;
    }
    case QMDEV_LOGGER_FORMAT: answer(code, format_disk(a) ? 0 : 1); break;
    case QMDEV_LOGGER_FILE_INFO: answer_file_info(a); break;
    case QMDEV_LOGGER_EXPORT_START: start_export(a); break;
    case QMDEV_LOGGER_EXPORT_STOP: {
        stop_replay();
        // Taken only after the replay has been joined: a replay ending normally needs this lock
        // for its end answer, and holding it during the join would block both.
        std::lock_guard<std::mutex> lk(live_mu_);
        // Answered before the replay state is cleared, with the lock still held, so that no live
        // fix slips in ahead of the answer.
        answer(code, 0);
        replay_running_.store(false);
        break;
    }
    case QMDEV_LOGGER_RECORD_START: {
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            // A second start changes nothing and keeps the times of the recording already running.
            if (!dev_->recording) {
                dev_->recording = true;
                dev_->record_start_ms = steady_ms();
                // Device time, not host time: it becomes the creation time of the recorded file.
                dev_->record_start_device_us = device_clock_us();
            }
        }
        answer(code, 0);
        break;
    }
    case QMDEV_LOGGER_RECORD_STOP:
        stop_recording();
        answer(code, 0);
        break;
    case QMDEV_LOGGER_CLOCK_QUERY: {
        uint64_t now;
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            now = device_clock_us();
        }
        const tm u = qm_os::utc_time(time_t(now / 1000000)).value_or(tm{});
        // Weekdays count from Sunday as 0: for 2024-01-05 08:07:09, a Friday, the bytes are 9, 7,
        // 8, 5, 5, 1, and the full year fills the last two.
        uint8_t p[8] = {uint8_t(u.tm_sec),
                        uint8_t(u.tm_min),
                        uint8_t(u.tm_hour),
                        uint8_t(u.tm_mday),
                        uint8_t(u.tm_wday),
                        uint8_t(u.tm_mon + 1),
                        0,
                        0};
        w::wr16(p + 6, uint16_t(u.tm_year + 1900));
        answer(code, 0, p, sizeof p);
        break;
    }
    case QMDEV_LOGGER_ENABLE_DISK: {
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            dev_->disk_enabled = true;
        }
        answer(code, 0);
        break;
    }
    case QMDEV_LOGGER_FILE_DELETE: answer(code, delete_files(a) ? 0 : 1); break;
    case QMDEV_LOGGER_RUNTIME_STATUS: {
        runtime_status r;
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            r = make_runtime_status();
        }
        answer(code, 0, &r, sizeof r);
        break;
    }
    default: answer(code, 1); break;
    }
}

// Applies a new partition layout, or wipes the files if the layout is zero throughout. Refused
// during a replay or a recording.
bool connection::format_disk(const uint8_t* a) {
    disk_info layout;
    std::memcpy(&layout, a, sizeof layout);
    static const disk_info zero{};
    bool ok = true;
    {
        std::lock_guard<std::mutex> lk(dev_->mu);
        if (replay_running_.load() || dev_->recording) {
            ok = false;
        } else if (std::memcmp(&layout, &zero, sizeof layout) == 0) {
            for (auto& p : dev_->parts) p.files.clear();  // no layout: wipe, keep the partitions
        } else {
            // A stored limit of 0 means no limit of its own, which leaves the record's 8 entries.
            unsigned limit = dev_->partition_limit ? dev_->partition_limit : 8;
            uint64_t sum = 0;
            ok =
                layout.partition_count >= 1 && layout.partition_count <= limit && layout.partition_count <= 8;
            for (unsigned i = 0; ok && i < layout.partition_count; ++i) {
                sum += layout.partitions[i].capacity;
                // Tested at each partition, so the loop ends at the first one that has a bad type
                // or takes the sum past the disk's size.
                ok = layout.partitions[i].data_type <= 5 && sum <= dev_->disk_total;
            }
            if (ok) {
                // Nothing is changed until the whole layout has passed, so a refused one leaves
                // partitions and files as they were. An accepted one drops the old files with
                // their partitions.
                dev_->parts.clear();
                for (unsigned i = 0; i < layout.partition_count; ++i) {
                    emu_partition p;
                    p.capacity = layout.partitions[i].capacity;
                    p.type = layout.partitions[i].data_type;
                    p.file_cut = layout.partitions[i].file_cut_size;
                    dev_->parts.push_back(std::move(p));
                }
                dev_->disk_option = layout.disk_option;
                dev_->cycle_overwrite = layout.cycle_overwrite == 1 ? 1 : 0;
            }
        }
    }
    return ok;
}

// Sends one answer per file. A partition number out of range gets a single error, and a valid
// partition without files sends nothing.
void connection::answer_file_info(const uint8_t* a) {
    const uint8_t code = QMDEV_LOGGER_FILE_INFO;
    std::vector<file_info> infos;
    bool ok;
    {
        std::lock_guard<std::mutex> lk(dev_->mu);
        ok = a[1] < dev_->parts.size();
        if (ok) {
            const emu_partition& p = dev_->parts[a[1]];
            for (size_t i = 0; i < p.files.size(); ++i) {
                const emu_file& f = p.files[i];
                file_info fi;
                std::memset(&fi, 0, sizeof fi);
                fi.create_time_us = f.recipe.start_us;
                // The last frame's timestamp serves as the modification time; an empty file shows
                // its start time.
                packed_utc(file_end_us(f.recipe), &fi.modify_date, &fi.modify_time);
                fi.message_count = f.recipe.frames;
                fi.disk = a[0];
                fi.partition = a[1];
                // The position in the list is what start_export looks up. Deleting earlier files
                // shifts it, while the recipe's key, and with it the content, stays.
                fi.file_index = uint16_t(i);
                fi.size_kb = file_size_kb(f.recipe.frames);
                fi.open_flag = f.open_flag;
                infos.push_back(fi);
            }
        }
    }
    if (!ok) answer(code, 1);
    for (const auto& fi : infos) answer(code, 0, &fi, sizeof fi);
}

void connection::start_export(const uint8_t* a) {
    const uint8_t code = QMDEV_LOGGER_EXPORT_START;
    uint32_t index = w::rd32(a + 4);
    // Sent back with either result so the host can match the answer: index 0x0102 becomes the
    // bytes 2 and 1.
    uint8_t p[4] = {a[0], a[1], uint8_t(index), uint8_t(index >> 8)};
    file_recipe recipe;
    // The host starts the next file on the last frame of the one before: a replay that has
    // sent it is let finish with its end answer, then the start is taken.
    if (replay_running_.load() && replay_finishing_.load() && replay_.joinable()) replay_.join();
    // Read after the join above, by which time a replay that ended normally has cleared the
    // running flag.
    bool ok = !o_.reject_export && !replay_running_.load();
    {
        std::lock_guard<std::mutex> lk(dev_->mu);
        ok = ok && a[1] < dev_->parts.size() && index < dev_->parts[a[1]].files.size();
        // A copy, so the replay needs neither the device lock nor the partition list afterwards.
        if (ok) recipe = dev_->parts[a[1]].files[index].recipe;
    }
    if (!ok) {
        answer(code, 1, p, sizeof p);
        return;
    }
    if (replay_.joinable()) replay_.join();  // the previous replay has already finished
    {
        // With answer and flag under one lock, a live fix goes out either before the start answer
        // or not until the replay is over.
        std::lock_guard<std::mutex> lk(live_mu_);
        answer(code, 0, p, sizeof p);
        replay_running_.store(true);
    }
    // Started after the answer has gone out, so that no frame can overtake it.
    start_replay(recipe);
}

// Turns the time recorded into a file at the end of partition 0. Without a partition the recording
// ends and leaves no file.
void connection::stop_recording() {
    std::lock_guard<std::mutex> lk(dev_->mu);
    if (dev_->recording && !dev_->parts.empty()) {
        uint64_t elapsed = steady_ms() - dev_->record_start_ms;
        emu_file f;
        f.recipe.seed = o_.seed;
        f.recipe.device = uint32_t(dev_->index);
        // A fresh key gives the file its own content, which later deletions do not alter.
        f.recipe.key = dev_->next_key++;
        // Five frames per millisecond, within limits: 2000 ms give 10000 frames, below 20 ms it is
        // 100, and from 20 s on 100000.
        f.recipe.frames = uint32_t(std::clamp<uint64_t>(elapsed * 5, 100, 100000));
        f.recipe.mix = o_.mix;
        f.recipe.can_channels = dev_->can_channels;
        f.recipe.lin_channels = dev_->lin_channels;
        f.recipe.start_us = dev_->record_start_device_us;
        dev_->parts[0].files.push_back(f);
    }
    dev_->recording = false;
}

bool connection::delete_files(const uint8_t* a) {
    uint8_t part = a[0], mode = a[1];
    uint32_t count = w::rd32(a + 4);
    bool ok;
    {
        std::lock_guard<std::mutex> lk(dev_->mu);
        // Mode 0 and modes above 3 are refused, as is a delete during a replay.
        ok = part < dev_->parts.size() && mode >= 1 && mode <= 3 && !replay_running_.load();
        if (ok) {
            auto& files = dev_->parts[part].files;
            // Mode 1 takes files from the front, the oldest since new recordings are appended;
            // mode 2 takes them from the end and mode 3 takes them all. The count is capped, so
            // asking for 10 of 4 files deletes 4.
            size_t n = mode == 3 ? files.size() : std::min<size_t>(count, files.size());
            if (mode == 2) files.erase(files.end() - n, files.end());
            else files.erase(files.begin(), files.begin() + n);
        }
    }
    return ok;
}

void connection::handle_config_cmd(const dev_config_command& c) {
    emu_.trace(dev_index_, id_, "dev_config_cmd cmd=%u count=%u", c.command, c.block_count);
    if (o_.fail_config.count(c.command)) {
        config_reply(c.command, 1, 0);
        return;
    }
    switch (c.command) {
    case QMDEV_DEV_CONFIG_CLEAR: {
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            dev_->config_blocks.clear();
        }
        config_reply(c.command, 0, 0);
        break;
    }
    case QMDEV_DEV_CONFIG_BEGIN_DOWNLOAD: {
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            // A download replaces the stored set: blocks arriving after this are collected from
            // empty.
            dev_->config_blocks.clear();
        }
        config_reply(c.command, 0, c.block_count);
        break;
    }
    case QMDEV_DEV_CONFIG_SEND_BACK: {
        std::vector<dev_config_block> blocks;
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            // Copied so the blocks can be sent without the lock, which a slow peer would otherwise
            // keep held.
            blocks = dev_->config_blocks;
        }
        // The count goes first and tells the host how many blocks follow.
        config_reply(c.command, 0, uint16_t(std::min<size_t>(blocks.size(), 0xFFFF)));
        for (const auto& b : blocks) send(w::k_dev_config_data, &b, sizeof b);
        break;
    }
    default: config_reply(c.command, 1, 0); break;
    }
}

void connection::start_replay(const file_recipe& recipe) {
    // Both flags may still be set from the replay before. They are cleared ahead of the thread's
    // start, or the new replay could stop at once. The old thread must already be joined.
    replay_stop_.store(false);
    replay_finishing_.store(false);
    replay_ = std::thread([this, recipe] { replay_main(recipe); });
}

// Returns once the replay has sent its last byte. If it has already finished, or none was started,
// this is immediate.
void connection::stop_replay() {
    replay_stop_.store(true);
    wait_cv_.notify_all();
    if (replay_.joinable()) replay_.join();
}

void connection::replay_main(file_recipe recipe) {
    qm_os::set_thread_name("emu-replay");
    enum { end_normal, end_stall, end_drop, end_freeze } ending = end_normal;
    uint64_t cut = recipe.frames;
    // The smallest limit wins, and a negative one is off. With short_replay 500 and drop_after
    // 300, 300 frames go out and the connection drops. On a tie a fault replaces the normal end,
    // so drop_after equal to the file's length still drops; between faults the one listed first
    // stays.
    auto fault = [&](int64_t n, int kind) {
        if (n >= 0 && uint64_t(n) < cut) {
            cut = uint64_t(n);
            ending = decltype(ending)(kind);
        } else if (n >= 0 && uint64_t(n) == cut && kind != end_normal && ending == end_normal) {
            ending = decltype(ending)(kind);
        }
    };
    fault(o_.short_replay, end_normal);
    fault(o_.stall_after, end_stall);
    fault(o_.drop_after, end_drop);
    fault(o_.freeze_after, end_freeze);
    emu_.trace(dev_index_, id_, "replay start frames=%u sending=%llu", recipe.frames,
               (unsigned long long)cut);

    // With a rate, batches shrink to about 10 ms of frames so the pacing stays smooth.
    // Without one, a batch is about 512 KiB of the file's traffic mix: big sends, bounded memory.
    const traffic_mix& m = recipe.mix;
    const uint64_t weight = std::max<uint64_t>(m.total(), 1);
    // Average bytes per frame, by weight. The default mix gives 12610 / 100 + 1 = 127, hence
    // batches of 524288 / 127 = 4128 frames when no rate is set. The added 1 keeps the divisor
    // above zero.
    const uint64_t est_bytes = (uint64_t(m.can) * 25 + uint64_t(m.canfd) * 60 + uint64_t(m.lin) * 29 +
                                uint64_t(m.gps) * 45 + uint64_t(m.eth) * 950) /
                                   weight +
                               1;
    // At 5000 frames a second a batch is 50 frames; rates below 100 send single frames.
    const uint32_t per_batch = o_.rate ? uint32_t(std::clamp<uint64_t>(o_.rate / 100, 1, 16384))
                                       : uint32_t(std::clamp<uint64_t>((512 * 1024) / est_bytes, 256, 16384));
    // hardware_concurrency may return 0 when unknown; the clamp still leaves one worker.
    const unsigned workers = o_.rate ? 1 : std::clamp(std::thread::hardware_concurrency() / 3, 1u, 4u);
    // Built for cut frames, not the file's full count, so nothing past the fault point is
    // generated. Its destructor joins the workers when this function returns.
    batch_pipeline pipe(recipe, cut, per_batch, workers);
    const auto start = std::chrono::steady_clock::now();
    uint64_t sent = 0;
    while (!replay_stop_.load() && open_.load()) {
        const batch_pipeline::batch* b = pipe.next();
        if (!b) break;
        // Set ahead of the send, because the host may ask for the next file before send_raw has
        // returned, and start_export must then see it.
        if (ending == end_normal && sent + b->frames >= cut) replay_finishing_.store(true);
        if (!send_raw(b->bytes.data(), b->length)) break;
        sent += b->frames;
        if (o_.malformed) send_malformed();
        if (o_.rate) {
            // Due times count from the start, not from the last wake-up, so delays do not add up:
            // at rate 5000, 150 frames sent are due at 30 ms.
            auto due = start + std::chrono::microseconds(sent * 1000000 / o_.rate);
            std::unique_lock<std::mutex> lk(wait_mu_);
            // A stop or a close ends the pause early.
            wait_cv_.wait_until(lk, due, [&] { return replay_stop_.load() || !open_.load(); });
        }
    }
    emu_.trace(dev_index_, id_, "replay end sent=%llu", (unsigned long long)sent);
    if (!replay_stop_.load() && open_.load()) {
        if (ending == end_drop) {
            open_.store(false);
            // The shutdown also wakes serve(), which is blocked in a receive and then cleans up.
            sock_.shutdown();
        } else if (ending == end_freeze) {
            emu_.trace(dev_index_, id_, "frozen");
            // Stored before the flag: serve() reads it as soon as it sees the connection frozen,
            // and a zero there would look like a limit long passed.
            frozen_since_ms_.store(steady_ms());
            frozen_.store(true);
        } else if (ending == end_stall) {
            std::unique_lock<std::mutex> lk(wait_mu_);
            // Sends neither frames nor an end answer, and leaves the replay marked as running,
            // until a stop command or a close arrives.
            wait_cv_.wait(lk, [&] { return replay_stop_.load() || !open_.load(); });
        } else {
            // --fail-command 4 also makes the end-of-replay answer report an error.
            std::lock_guard<std::mutex> lk(live_mu_);
            // The end answer goes out before the flag is cleared, both under the lock, so no live
            // fix can fall between the last frame and the answer.
            answer(QMDEV_LOGGER_EXPORT_STOP, o_.fail_commands.count(QMDEV_LOGGER_EXPORT_STOP) ? 1 : 0);
            replay_running_.store(false);
        }
    }
    // Stopped on request or stalled: the stop handler answers and ends the replay state.
}

// Sends live fixes at the set interval and a keep-alive when the connection has been quiet.
// Keep-alives continue during a replay, which matters when it stalls.
void connection::gps_main() {
    while (open_.load()) {
        // Short periods are slept whole; long ones (and "off") in 50 ms steps so that a close
        // is seen soon.
        const int period = o_.gps_interval_ms == 0 ? 50 : o_.gps_interval_ms;
        // The wait is a whole number of steps, so an interval of 120 ms takes three steps, 150 ms.
        const int step = std::min(period, 50);
        for (int waited = 0; open_.load() && waited < period; waited += step) {
            sleep_ms(step);
            if (steady_ms() - last_send_ms_.load() >= uint64_t(w::keepalive_interval_ms))
                send(w::k_device_keepalive, nullptr, 0);
        }
        // Interval 0 turns the fixes off; the loop then runs for the keep-alives alone.
        if (!open_.load() || o_.gps_interval_ms == 0) continue;
        std::lock_guard<std::mutex> live(live_mu_);
        // Tested under the lock that start_export holds while it answers, so a replay cannot begin
        // between this test and the send. A skipped fix does not advance gps_n_, and the track
        // resumes where it paused.
        if (replay_running_.load()) continue;
        uint64_t now;
        {
            std::lock_guard<std::mutex> lk(dev_->mu);
            now = device_clock_us();
        }
        gps_record g = live_gps_fix(o_.seed + 77, gps_n_++, now, now);
        // Four bytes of record count, five in front of the record's data, then the fix itself.
        uint8_t body[4 + 5 + sizeof g];
        w::wr32(body, 1);
        size_t n = w::encode_qmmsg(body + 4, QMDEV_GPS_QMMSG_ID, &g, sizeof g);
        send(w::k_frames, body, 4 + n);
    }
}

}  // namespace

void serve_connection(emulator& emu, qm_net::socket sock, uint64_t conn_id) {
    // Lives on this stack frame; serve() returns only after joining its threads, so none can
    // outlast the object.
    connection c(emu, std::move(sock), conn_id);
    c.serve();
}

}  // namespace qm_emu
