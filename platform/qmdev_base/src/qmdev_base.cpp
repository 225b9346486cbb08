// libQMDevBase: handles, network interfaces, discovery, sessions and event delivery.
#include "qmdev_base.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "qm_net/interfaces.h"
#include "qm_net/socket.h"
#include "chunk_framer.h"
#include "qmdev_wire.h"
#include "stream_decoder.h"

namespace {

using steady = std::chrono::steady_clock;
namespace w = qmdev_wire;

// ---------------------------------------------------------------- registrations

enum slot { s_logger, s_can, s_lin, s_qmmsg, s_eth, s_cfg_cmd, s_cfg_data, s_batch_end, s_count };

// The context, callback and frame_id together identify a registration and stay unchanged once add
// has published it. Shared pointers let an older list keep it alive after it has left the table.
struct registration {
    void* context;
    device_event_callback callback;
    // Compared with the message id only in on_qmmsg; the other kinds of event register with 0.
    uint16_t frame_id;
    // Atomic because a delivery reads it without holding the table's mutex.
    std::atomic<bool> removed{false};
    int in_use = 0;  // deliveries holding this registration; guarded by reg_table::mu
};
using reg_list = std::vector<std::shared_ptr<registration>>;

// The thread delivering events of a table, so that unregistering from inside a callback
// does not wait for itself.
thread_local const void* tls_delivering = nullptr;

// The lists are copy-on-write: add and remove build a new vector and swap the pointer, never
// editing a published one. A delivery can therefore walk its snapshot without the lock, even while
// callbacks register or unregister.
struct reg_table {
    std::mutex mu;
    std::condition_variable cv;
    std::shared_ptr<const reg_list> lists[s_count];

    // Each slot starts with an empty list rather than null, because add, remove and delivery
    // dereference the pointer without checking it.
    reg_table() {
        for (auto& l : lists) l = std::make_shared<const reg_list>();
    }

    // The same callback may be added again with another context or frame id; only an exact repeat
    // is refused. A delivery already under way keeps its old list, so a new registration is first
    // called by the next delivery.
    int add(slot s, void* ctx, device_event_callback cb, uint16_t id) {
        if (!cb) return QMDEV_ERR_ARGUMENT;
        std::lock_guard<std::mutex> lk(mu);
        for (const auto& r : *lists[s])
            if (r->context == ctx && r->callback == cb && r->frame_id == id) return QMDEV_ERR_EXISTS;
        auto next = std::make_shared<reg_list>(*lists[s]);
        auto r = std::make_shared<registration>();
        r->context = ctx;
        r->callback = cb;
        r->frame_id = id;
        next->push_back(std::move(r));
        lists[s] = std::move(next);
        return QMDEV_OK;
    }

    // When this returns on a thread that is not delivering for this table, the callback is not
    // running and will not be called again, so its context may be freed. Called from inside a
    // callback, it cannot promise that the current call has ended, only that no further one
    // starts.
    int remove(slot s, void* ctx, device_event_callback cb, uint16_t id) {
        std::unique_lock<std::mutex> lk(mu);
        const reg_list& cur = *lists[s];
        auto it = std::find_if(cur.begin(), cur.end(), [&](const std::shared_ptr<registration>& r) {
            return r->context == ctx && r->callback == cb && r->frame_id == id;
        });
        if (it == cur.end()) return QMDEV_ERR_NOT_FOUND;
        // Keeps the registration alive: replacing the list below may free the old vector, and the
        // iterator with it.
        std::shared_ptr<registration> r = *it;
        auto next = std::make_shared<reg_list>();
        for (const auto& x : cur)
            if (x != r) next->push_back(x);
        lists[s] = std::move(next);
        // Set before waiting, so that a delivery still walking an old list skips this entry
        // instead of starting another call.
        r->removed.store(true, std::memory_order_release);
        // The wait releases mu, which the delivery's destructor needs to lower in_use. On the
        // delivering thread that count cannot reach zero until the callback returns, so waiting
        // there would never end.
        if (tls_delivering != this) cv.wait(lk, [&] { return r->in_use == 0; });
        return QMDEV_OK;
    }
};

// Registrations taken for the delivery of one message.
struct delivery {
    reg_table& t;
    std::shared_ptr<const reg_list> lists[s_count];
    // One bit for each slot: bit s stands for slot s, so s_can (1) and s_lin (2) together give 2 +
    // 4 = 6.
    unsigned mask;

    // The mutex is held only while the lists are taken and their entries counted. Callbacks then
    // run without it, so they may call add and remove on the same table.
    delivery(reg_table& table, unsigned slots) : t(table), mask(slots) {
        std::lock_guard<std::mutex> lk(t.mu);
        for (int s = 0; s < s_count; ++s) {
            if (!(mask & (1u << s))) continue;
            lists[s] = t.lists[s];
            for (const auto& r : *lists[s]) ++r->in_use;
        }
        // The destructor resets this to null, not to an earlier value, so deliveries on one thread
        // must not be nested.
        tls_delivering = &t;
    }
    // Counts go down on the snapshot that was taken, not on the table's current lists, so they
    // balance even if an entry was removed meanwhile. All waiters are woken because several
    // removes may be waiting for different entries.
    ~delivery() {
        tls_delivering = nullptr;
        {
            std::lock_guard<std::mutex> lk(t.mu);
            for (int s = 0; s < s_count; ++s)
                if (lists[s])
                    for (const auto& r : *lists[s]) --r->in_use;
        }
        t.cv.notify_all();
    }
    // A slot left out of the mask has a null list and counts as empty.
    bool empty(slot s) const { return !lists[s] || lists[s]->empty(); }
};

// ---------------------------------------------------------------- sessions

// Received bytes travel from the reading thread to the delivering thread in chunks that
// always end on a message boundary, so reading from the socket and running callbacks overlap.
// A few chunks are allocated once per session: memory stays flat however long a replay runs.
struct chunk {
    std::unique_ptr<uint8_t[]> data;
    // Number of valid bytes in data; it is 0 while the chunk is spare.
    size_t len = 0;
};

constexpr size_t chunk_capacity = 3u << 20;  // half for plain reads, the rest to finish a message
constexpr size_t chunk_plain_read = chunk_capacity / 2;
// Three chunks of 3 MiB make 9 MiB for each session: one can be filled while another is delivered
// and a third waits. When callbacks are slow the spares run out and the reader stops taking bytes
// from the socket.
constexpr size_t chunk_count = 3;
// read_loop passes framer.want() straight to the socket without a bounds check of its own, so the
// buffer must hold the largest chunk the framer may ask for.
static_assert(w::chunk_framer::capacity_for(chunk_plain_read) <= chunk_capacity);

// Chunks circulate from spare to the reader, through full to the delivering thread, and back to
// spare. Ownership moves with the unique_ptr, so a chunk has one holder at a time and its bytes
// need no lock.
struct chunk_queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::unique_ptr<chunk>> full, spare;
    bool closed = false;  // the reader has finished: nothing more will be queued
    bool abort = false;   // the session is being closed: deliver nothing more

    chunk_queue() {
        for (size_t i = 0; i < chunk_count; ++i) {
            auto c = std::make_unique<chunk>();
            // The buffer is left uninitialised on purpose of cost; only the first len bytes may be
            // read.
            c->data.reset(new uint8_t[chunk_capacity]);
            spare.push_back(std::move(c));
        }
    }
    // Blocks until delivery gives a chunk back. Null means abort, and only that; the closed flag
    // is not looked at because the reader itself sets it when it has finished.
    std::unique_ptr<chunk> take_spare() {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return abort || !spare.empty(); });
        if (abort) return nullptr;
        auto c = std::move(spare.front());
        spare.pop_front();
        return c;
    }
    void push_full(std::unique_ptr<chunk> c) {
        std::lock_guard<std::mutex> lk(mu);
        full.push_back(std::move(c));
        // One condition variable serves both the reader and the delivering thread, so waking a
        // single waiter could wake the wrong one.
        cv.notify_all();
    }
    // Chunks queued before closed was set are still handed out, and null comes only once the queue
    // is empty. Abort is different: it returns null at once and leaves queued chunks undelivered.
    std::unique_ptr<chunk> take_full() {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return abort || closed || !full.empty(); });
        if (abort || full.empty()) return nullptr;
        auto c = std::move(full.front());
        full.pop_front();
        return c;
    }
    void give_back(std::unique_ptr<chunk> c) {
        std::lock_guard<std::mutex> lk(mu);
        c->len = 0;
        spare.push_back(std::move(c));
        cv.notify_all();
    }
    // Takes a member pointer to either closed or abort. The flag changes under mu so that a waiter
    // cannot test it, miss the change and then sleep through the notification.
    void set(bool chunk_queue::*flag) {
        std::lock_guard<std::mutex> lk(mu);
        this->*flag = true;
        cv.notify_all();
    }
    bool is_set(bool chunk_queue::*flag) {
        std::lock_guard<std::mutex> lk(mu);
        return this->*flag;
    }
};

// Callers never wait for the socket: messages queue in an outbox that the session's sender
// thread writes, each within one deadline. A device that takes none for that long is gone.
constexpr auto send_limit = std::chrono::seconds(5);
constexpr size_t outbox_limit = 4u << 20;
// What a close still sends of the outbox, within this time.
constexpr auto close_flush_limit = std::chrono::seconds(1);

// The handle and the three threads each hold a shared_ptr to the session, so it outlives whichever
// of them finishes first, including a thread that end_session detaches.
struct session {
    qm_net::socket sock;
    uint64_t handle = 0;
    // Shared with the handle, so registrations carry over from one session to the next.
    std::shared_ptr<reg_table> regs;
    // Set once by qmdev_api_open before the threads start and cleared by lost(). It never becomes
    // true again; a reconnect makes a new session.
    std::atomic<bool> alive{false};
    chunk_queue queue;
    std::mutex out_mu;  // guards the outbox and closing
    std::condition_variable out_cv;
    std::deque<std::vector<uint8_t>> outbox;
    // Sum of the sizes of the queued messages, headers included. The message being written has
    // already been taken off.
    size_t outbox_bytes = 0;
    bool closing = false;
    bool sender_done = false;  // the sender thread has ended; guarded by out_mu
    std::thread rx;            // reads the socket
    std::thread dx;            // delivers the events
    std::thread tx;            // writes the outbox, and keep-alives while it is empty

    // Success means the message was queued, not that the device received it. The body is copied,
    // so the caller may reuse its buffer at once. A body of more than 1100 bytes is refused.
    int send(uint16_t kind, const void* body, size_t len) {
        if (!alive.load(std::memory_order_acquire)) return QMDEV_ERR_NOT_OPEN;
        if (len > 1100) return QMDEV_ERR_ARGUMENT;
        std::vector<uint8_t> msg(w::header_size + len);
        w::write_header(msg.data(), kind, static_cast<uint32_t>(len));
        if (len) std::memcpy(msg.data() + w::header_size, body, len);
        std::lock_guard<std::mutex> lk(out_mu);
        // Checked under out_mu, the lock end_session sets it with, so nothing is added once a
        // close has begun even though alive may still be true.
        if (closing) return QMDEV_ERR_NOT_OPEN;
        // The limit is 4194304 bytes: with 4194000 queued, a message of 304 bytes still fits and
        // one of 305 is refused.
        if (outbox_bytes + msg.size() > outbox_limit) return QMDEV_ERR_TIMEOUT;  // the device takes nothing
        outbox_bytes += msg.size();
        outbox.push_back(std::move(msg));
        out_cv.notify_one();
        return QMDEV_OK;
    }

    // Sender thread: one deadline for each whole message.
    bool write_message(const std::vector<uint8_t>& msg, steady::time_point until) {
        if (sock.send_all(msg.data(), msg.size(), until) == qm_net::io_result::done) return true;
        lost();  // a message cut short leaves the stream without framing
        return false;
    }

    // May be called by the reader, the sender and end_session, in any order and more than once.
    // The flag is cleared before the shutdown, so a thread woken by the shutdown already finds
    // alive false.
    void lost() {
        alive.store(false, std::memory_order_release);
        sock.shutdown();
    }
};

// Hands validated messages of one session to the registered callbacks.
struct event_sink {
    session& s;

    // qmdev_api_open has consumed the handshake reply before the reader starts, so one arriving
    // here changes nothing.
    void on_hello_ack(uint8_t) {}

    void on_logger_response(const logger_v1_response& r, uint16_t length) {
        delivery d(*s.regs, 1u << s_logger);
        // The flag is tested again before each call because a callback earlier in this loop may
        // have unregistered a later one. The callback gets the address of the decoder's record,
        // not a copy, so it must copy what it wants to keep.
        for (const auto& reg : *d.lists[s_logger])
            if (!reg->removed.load(std::memory_order_acquire))
                reg->callback(s.handle, reg->context, QMDEV_EVENT_LOGGER_V1, r.code, length, &r);
    }

    void on_dev_config_reply(const dev_config_reply& r) {
        delivery d(*s.regs, 1u << s_cfg_cmd);
        for (const auto& reg : *d.lists[s_cfg_cmd])
            if (!reg->removed.load(std::memory_order_acquire))
                reg->callback(s.handle, reg->context, QMDEV_EVENT_DEV_CONFIG_CMD, r.command, sizeof r, &r);
    }

    void on_dev_config_data(const dev_config_block& b) {
        delivery d(*s.regs, 1u << s_cfg_data);
        for (const auto& reg : *d.lists[s_cfg_data])
            if (!reg->removed.load(std::memory_order_acquire))
                reg->callback(s.handle, reg->context, QMDEV_EVENT_DEV_CONFIG_DATA, b.kind, sizeof b, &b);
    }

    // Borrows the delivery made by on_frames, so the table is locked once for a whole message and
    // not for each frame. A remove on another thread consequently waits until all frames of that
    // message are delivered.
    struct frame_visitor {
        session& s;
        delivery& d;
        bool on_can(const can_frame_record& r) {
            // A relaxed load is enough here: the flag only saves calls early, while the guarantee
            // that remove gives comes from its wait on in_use. A removal made on this same thread
            // is seen at once.
            for (const auto& reg : *d.lists[s_can])
                if (!reg->removed.load(std::memory_order_relaxed))
                    reg->callback(s.handle, reg->context, QMDEV_EVENT_CAN, 0, sizeof r, &r);
            return true;
        }
        bool on_lin(const lin_frame_record& r) {
            for (const auto& reg : *d.lists[s_lin])
                if (!reg->removed.load(std::memory_order_relaxed))
                    reg->callback(s.handle, reg->context, QMDEV_EVENT_LIN, 0, sizeof r, &r);
            return true;
        }
        bool on_qmmsg(uint16_t id, uint16_t len, const uint8_t* data) {
            // All frame ids share one slot, so each entry is filtered here: a callback registered
            // for id 5 sees messages with id 5 only.
            for (const auto& reg : *d.lists[s_qmmsg])
                if (reg->frame_id == id && !reg->removed.load(std::memory_order_relaxed))
                    reg->callback(s.handle, reg->context, QMDEV_EVENT_QMMSG, id, len, data);
            return true;
        }
        bool on_eth(const eth_frame_event& ev) {
            for (const auto& reg : *d.lists[s_eth])
                if (!reg->removed.load(std::memory_order_relaxed))
                    reg->callback(s.handle, reg->context, QMDEV_EVENT_ETH, 0, sizeof ev, &ev);
            return true;
        }
    };

    void on_frames(const uint8_t* body, size_t len) {
        delivery d(*s.regs, (1u << s_can) | (1u << s_lin) | (1u << s_qmmsg) | (1u << s_eth));
        // With no listener for any frame type the body is not decoded at all.
        if (d.empty(s_can) && d.empty(s_lin) && d.empty(s_qmmsg) && d.empty(s_eth)) return;
        frame_visitor v{s, d};
        w::deliver_frames(body, len, v);
    }

    // Called by deliver_loop after each chunk, not by the message dispatcher. The event carries no
    // data: length 0 and a null pointer.
    void on_batch_end() {
        delivery d(*s.regs, 1u << s_batch_end);
        for (const auto& reg : *d.lists[s_batch_end])
            if (!reg->removed.load(std::memory_order_acquire))
                reg->callback(s.handle, reg->context, QMDEV_EVENT_BATCH_END, 0, 0, nullptr);
    }
};

// Takes the shared_ptr by value so that the session stays alive for as long as the thread runs.
void read_loop(std::shared_ptr<session> s) {
    pthread_setname_np(pthread_self(), "qmdev-read");
    chunk_queue& q = s->queue;
    std::unique_ptr<chunk> cur = q.take_spare();
    w::chunk_framer framer(chunk_plain_read);
    while (cur && s->alive.load(std::memory_order_acquire)) {
        // The device sends at least a keep-alive every second: a longer silence means it is gone.
        size_t n = 0;
        // Renewed before every receive, so it limits the silence between two reads and not the
        // length of the session.
        const auto until = qm_net::clock::now() + std::chrono::milliseconds(w::silence_limit_ms);
        // New bytes are appended behind those already in the chunk. A message split over several
        // reads is thus put together in place.
        if (s->sock.receive_some(cur->data.get() + framer.filled(), framer.want(), &n, until) !=
            qm_net::io_result::done)
            break;
        const w::chunk_framer::step st = framer.received(cur->data.get(), n);
        if (st == w::chunk_framer::step::corrupt) break;  // nothing after it is trustworthy
        if (st == w::chunk_framer::step::chunk_ready) {
            cur->len = framer.filled();
            q.push_full(std::move(cur));
            // Null if the session was aborted while waiting, which ends the loop. The framer
            // restarts from zero because the new chunk is filled from its beginning.
            cur = q.take_spare();
            framer.reset();
        }
    }
    if (cur && framer.complete() > 0) {  // complete messages received before the end still count
        // Uses complete() where the loop uses filled(): the stream may have stopped in the middle
        // of a message, and that unfinished tail must not reach the dispatcher.
        cur->len = framer.complete();
        q.push_full(std::move(cur));
    }
    // The session is marked dead before the queue is closed. By the time the connection-lost event
    // runs, qmdev_api_open called from that callback no longer finds a live session and does not
    // answer busy.
    s->lost();
    q.set(&chunk_queue::closed);
}

void deliver_loop(std::shared_ptr<session> s) {
    pthread_setname_np(pthread_self(), "qmdev-events");
    event_sink sink{*s};
    while (auto c = s->queue.take_full()) {
        w::dispatch_messages(c->data.get(), c->len, sink);
        // The chunk goes back before the batch-end callbacks run, so the reader can refill it
        // meanwhile.
        s->queue.give_back(std::move(c));
        sink.on_batch_end();
    }
    // take_full returns null both for a finished stream and for an abort; this tells them apart.
    if (s->queue.is_set(&chunk_queue::abort)) return;  // closed by the caller: nothing to report
    // The loss is reported through the logger slot, so only callbacks registered there hear of it.
    delivery d(*s->regs, 1u << s_logger);
    for (const auto& reg : *d.lists[s_logger])
        if (!reg->removed.load(std::memory_order_acquire))
            reg->callback(s->handle, reg->context, QMDEV_EVENT_CONNECTION_LOST, 0, 0, nullptr);
}

// Holds out_mu except while writing to the socket, so that callers of send are not held up by a
// slow device. Each write is followed by retaking the lock and a fresh look at alive, closing and
// the outbox.
void send_loop(std::shared_ptr<session> s) {
    pthread_setname_np(pthread_self(), "qmdev-send");
    const auto interval = std::chrono::milliseconds(w::keepalive_interval_ms);
    std::vector<uint8_t> keepalive(w::header_size);
    w::write_header(keepalive.data(), w::k_keepalive, 0);
    // Any write moves this forward, so keep-alives go out only after a full interval without other
    // traffic.
    auto last_send = steady::now();
    // The maximum stands for no close seen yet.
    steady::time_point flush_until = steady::time_point::max();
    std::unique_lock<std::mutex> lk(s->out_mu);
    while (s->alive.load(std::memory_order_acquire)) {
        if (s->outbox.empty()) {
            // A close ends the loop only once the outbox is empty; until then the queued messages
            // are still written.
            if (s->closing) break;
            s->out_cv.wait_until(lk, last_send + interval, [&] { return s->closing || !s->outbox.empty(); });
            if (s->outbox.empty() && !s->closing) {
                lk.unlock();
                const bool ok = s->write_message(keepalive, steady::now() + send_limit);
                last_send = steady::now();
                lk.lock();
                if (!ok) break;
            }
            continue;
        }
        // Set once, at the first message taken after the close, and shared by all the rest. Ten
        // queued messages therefore have one second between them, not up to five seconds each.
        if (s->closing && flush_until == steady::time_point::max())
            flush_until = steady::now() + close_flush_limit;
        // Moved out before unlocking, because other threads may add to the deque during the write.
        // Its bytes are taken off the total now, which makes room for new messages at once.
        std::vector<uint8_t> msg = std::move(s->outbox.front());
        s->outbox.pop_front();
        s->outbox_bytes -= msg.size();
        lk.unlock();
        const bool ok = s->write_message(msg, std::min(steady::now() + send_limit, flush_until));
        last_send = steady::now();
        lk.lock();
        if (!ok) break;
    }
    // Whatever could not be written is dropped. sender_done is set even after a failed write, so
    // that end_session does not sit out its full wait.
    s->outbox.clear();
    s->outbox_bytes = 0;
    s->sender_done = true;
    s->out_cv.notify_all();
}

// ---------------------------------------------------------------- handles

struct known_device {
    w::discovered_device d;
    // Position in g_abilities plus one, or 0 when that table was full.
    uint16_t ability_code;
    qm_net::endpoint at;  // where its sessions connect
};

struct handle_obj {
    uint64_t id;
    std::string netif;
    std::mutex mu;  // guards devices and sess; never held while joining or calling back
    // Replaced as a whole by each completed scan, so an index given to qmdev_api_get_info refers
    // to the latest one.
    std::vector<known_device> devices;
    // After a lost connection this still holds the dead session, whose threads are joined by the
    // next open, close or destroy.
    std::shared_ptr<session> sess;
    std::shared_ptr<reg_table> regs = std::make_shared<reg_table>();
    // Advanced by a close or destroy: an open or scan that began before it ends at once.
    std::atomic<uint64_t> abort_epoch{0};
    std::vector<qm_net::socket*> opening;  // sockets of opens in progress; guarded by mu
};

// Ends the opens and scans in progress on a handle.
void abort_calls(handle_obj& ho) {
    std::lock_guard<std::mutex> lk(ho.mu);
    // Raised before the sockets are shut down, so an open woken by the shutdown finds aborted()
    // true and reports a cancel instead of a network error. Both happen under mu, the lock under
    // which opens register themselves.
    ho.abort_epoch.fetch_add(1, std::memory_order_acq_rel);
    for (qm_net::socket* sock : ho.opening) sock->shutdown();  // wakes its waits
}

// An open in progress, known to its handle for as long as it waits on the device.
class pending_open {
public:
    // Keeps a reference to the socket, which must therefore outlive this object; qmdev_api_open
    // declares the socket first so that it is destroyed last.
    pending_open(handle_obj& ho, qm_net::socket& sock) : ho_(ho), sock_(sock) {
        std::lock_guard<std::mutex> lk(ho_.mu);
        epoch_ = ho_.abort_epoch.load(std::memory_order_acquire);
        ho_.opening.push_back(&sock_);
    }
    // Takes mu, so it must not run while the same thread holds that lock. In qmdev_api_open the
    // locked block is left before this runs, on early returns too.
    ~pending_open() {
        std::lock_guard<std::mutex> lk(ho_.mu);
        ho_.opening.erase(std::find(ho_.opening.begin(), ho_.opening.end(), &sock_));
    }
    pending_open(const pending_open&) = delete;
    pending_open& operator=(const pending_open&) = delete;
    bool aborted() const { return ho_.abort_epoch.load(std::memory_order_acquire) != epoch_; }

private:
    handle_obj& ho_;
    qm_net::socket& sock_;
    uint64_t epoch_ = 0;
};

std::mutex g_handles_mu;
std::map<uint64_t, std::shared_ptr<handle_obj>> g_handles;
// Counts upward and ids are not handed out again, so a destroyed handle is reported as unknown
// instead of reaching a newer object.
uint64_t g_next_handle = 0x51D0000000000001ull;

// Returns a shared_ptr, so a destroy on another thread cannot free the object while the caller is
// using it.
std::shared_ptr<handle_obj> find_handle(uint64_t h) {
    std::lock_guard<std::mutex> lk(g_handles_mu);
    auto it = g_handles.find(h);
    return it == g_handles.end() ? nullptr : it->second;
}

// Null covers both an unknown handle and a handle without a live connection; send_on looks the
// handle up first to tell the two apart.
std::shared_ptr<session> live_session(uint64_t h) {
    auto ho = find_handle(h);
    if (!ho) return nullptr;
    std::lock_guard<std::mutex> lk(ho->mu);
    if (ho->sess && ho->sess->alive.load(std::memory_order_acquire)) return ho->sess;
    return nullptr;
}

int send_on(uint64_t h, uint16_t kind, const void* body, size_t len) {
    if (!body) return QMDEV_ERR_ARGUMENT;
    if (!find_handle(h)) return QMDEV_ERR_HANDLE;
    auto s = live_session(h);
    if (!s) return QMDEV_ERR_NOT_OPEN;
    return s->send(kind, body, len);
}

// The order matters: abort stops delivery, closing lets the sender flush, lost() wakes the threads
// still waiting on the socket, and only then are they joined. The caller must have taken the
// session out of its handle and must not hold the handle's mu, nor any lock a running callback may
// need, because the join waits for that callback.
void end_session(std::shared_ptr<session> s) {
    if (!s) return;
    s->queue.set(&chunk_queue::abort);
    {
        // What the caller sent before the close still goes out, then the connection ends; a
        // device that takes nothing holds the close no longer than the flush limit.
        std::unique_lock<std::mutex> lk(s->out_mu);
        s->closing = true;
        s->out_cv.notify_all();
        // A write begun before the close may have up to five seconds left, but this wait gives up
        // after one; the lost() below then cuts that write off.
        if (s->tx.joinable() && s->tx.get_id() != std::this_thread::get_id())
            s->out_cv.wait_for(lk, close_flush_limit, [&] { return s->sender_done; });
    }
    s->lost();
    for (std::thread* t : {&s->rx, &s->dx, &s->tx}) {
        if (!t->joinable()) continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();  // closed from one of its own callbacks: it ends when that returns
        else t->join();
    }
}

// Device types seen by scans: (type, channel counts, name) -> code handed out in device_info.
// Names stay allocated for the life of the process because callers keep the pointers.
struct ability_entry {
    uint16_t type;
    uint16_t can;
    uint16_t lin;
    std::unique_ptr<char[]> name;
};
std::mutex g_ability_mu;
// A code is an index plus one, so entries must never be erased or reordered.
std::deque<ability_entry> g_abilities;
constexpr size_t max_abilities = 4096;

// The first type seen gets code 1, the second 2, and seeing the same type again returns its old
// code. At 4096 entries new types get 0, which qmdev_api_query_dev_ability answers with not found.
uint16_t ability_code_for(const w::discovered_device& d) {
    std::lock_guard<std::mutex> lk(g_ability_mu);
    for (size_t i = 0; i < g_abilities.size(); ++i) {
        const auto& a = g_abilities[i];
        if (a.type == d.type && a.can == d.can_channels && a.lin == d.lin_channels &&
            std::strcmp(a.name.get(), d.name) == 0)
            return static_cast<uint16_t>(i + 1);
    }
    if (g_abilities.size() >= max_abilities) return 0;
    ability_entry e;
    e.type = d.type;
    e.can = d.can_channels;
    e.lin = d.lin_channels;
    size_t n = std::strlen(d.name);
    e.name.reset(new char[n + 1]);
    std::memcpy(e.name.get(), d.name, n + 1);
    g_abilities.push_back(std::move(e));
    return static_cast<uint16_t>(g_abilities.size());
}

// ---------------------------------------------------------------- endpoints

std::vector<qm_net::endpoint> configured_endpoints() {
    const char* env = std::getenv("QMDEV_BASE_DEVICES");
    std::string list = (env && *env) ? env : "127.0.0.1:47800";
    std::vector<qm_net::endpoint> out;
    size_t pos = 0;
    // pos may equal the size, where substr is still valid and yields an empty item. For "a," the
    // items are "a" at 0 and an empty one at 2; pos then becomes 3 and the loop ends.
    while (pos <= list.size()) {
        size_t end = list.find_first_of(", ;", pos);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(pos, end - pos);
        pos = end + 1;
        if (item.empty()) continue;
        std::string host = item;
        unsigned long port = w::default_port;
        size_t colon = item.rfind(':');
        if (colon != std::string::npos) {
            host = item.substr(0, colon);
            char* e = nullptr;
            port = std::strtoul(item.c_str() + colon + 1, &e, 10);
            // Rejects text after the number as well as a missing port, which strtoul turns into 0.
            if (!e || *e != '\0' || port == 0 || port > 65535) continue;
        }
        qm_net::endpoint ep{0, static_cast<uint16_t>(port)};
        if (!qm_net::parse_ipv4(host, &ep.address)) continue;  // addresses only: no lookups
        // Listing an endpoint twice would open two sockets and probe it twice.
        if (std::find(out.begin(), out.end(), ep) == out.end()) out.push_back(ep);
    }
    return out;
}

// device_info carries the address in network byte order.
uint32_t network_order(uint32_t host) {
    const uint8_t b[4] = {uint8_t(host >> 24), uint8_t(host >> 16), uint8_t(host >> 8), uint8_t(host)};
    uint32_t out;
    std::memcpy(&out, b, 4);
    return out;
}

// The generator is shared by scans on different threads and is not thread-safe by itself, hence
// the lock.
uint32_t random_u32() {
    static std::mutex mu;
    static std::mt19937 gen(std::random_device{}());
    std::lock_guard<std::mutex> lk(mu);
    return gen();
}

// ---------------------------------------------------------------- network interfaces

struct netif_entry {
    std::string name, ip, gw, mask, mac;
    uint8_t connected = 0;
};
std::mutex g_netif_mu;
// Callers receive pointers into these strings, so a rebuild invalidates every text handed out
// before it.
std::vector<netif_entry> g_netifs;
// Kept apart from the list being empty, because a host without interfaces also gives an empty
// list.
bool g_netifs_built = false;

// The caller must hold g_netif_mu. Missing texts are replaced by all-zero ones, so the getters do
// not hand out empty addresses.
void rebuild_netifs() {
    std::vector<netif_entry> list;
    for (auto& i : qm_net::list_interfaces()) {
        netif_entry e;
        e.name = std::move(i.name);
        e.ip = i.ip.empty() ? "0.0.0.0" : std::move(i.ip);
        e.mask = i.mask.empty() ? "0.0.0.0" : std::move(i.mask);
        e.gw = i.gateway.empty() ? "0.0.0.0" : std::move(i.gateway);
        e.mac = i.mac.empty() ? "00:00:00:00:00:00" : std::move(i.mac);
        e.connected = i.connected ? 1 : 0;
        list.push_back(std::move(e));
    }
    g_netifs = std::move(list);
    g_netifs_built = true;
}

// The member pointer chooses the column, which lets all the text getters share the lock, the first
// build and the range check. The returned pointer lasts until the list is next rebuilt.
int netif_text(uint16_t index, const char** text, std::string netif_entry::*field) {
    if (!text) return QMDEV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lk(g_netif_mu);
    if (!g_netifs_built) rebuild_netifs();
    if (index >= g_netifs.size()) return QMDEV_ERR_ARGUMENT;
    *text = (g_netifs[index].*field).c_str();
    return QMDEV_OK;
}

// ---------------------------------------------------------------- connecting

// A TCP socket ready for a session: a large receive buffer before the handshake, so the window
// is scaled for replays.
qm_net::socket open_session_socket() {
    qm_net::socket sock = qm_net::socket::open_tcp();
    if (sock.valid()) sock.set_receive_buffer(4 << 20);
    return sock;
}

// Meant for failed results only; done would also come out as a network error.
int io_error(qm_net::io_result r) {
    return r == qm_net::io_result::timed_out ? QMDEV_ERR_TIMEOUT : QMDEV_ERR_NETWORK;
}

}  // namespace

// ================================================================ exported interface

extern "C" {

int qmdev_api_create(const create_config* config, uint64_t* handle, int /*flags*/) {
    if (!config || !handle) return QMDEV_ERR_ARGUMENT;
    if (config->version != QMDEV_CREATE_CONFIG_VERSION) return QMDEV_ERR_ARGUMENT;
    auto ho = std::make_shared<handle_obj>();
    // The length is bounded because a name that fills the whole array has no terminator.
    ho->netif.assign(config->netif_name, strnlen(config->netif_name, sizeof config->netif_name));
    std::lock_guard<std::mutex> lk(g_handles_mu);
    ho->id = g_next_handle++;
    g_handles[ho->id] = ho;
    *handle = ho->id;
    return QMDEV_OK;
}

int qmdev_api_destory(uint64_t h) {
    std::shared_ptr<handle_obj> ho;
    {
        std::lock_guard<std::mutex> lk(g_handles_mu);
        auto it = g_handles.find(h);
        if (it == g_handles.end()) return QMDEV_ERR_HANDLE;
        ho = it->second;
        // Taken out of the map first, so no new call can find the handle while its session is
        // being ended. Calls that already hold the object keep it alive until they return.
        g_handles.erase(it);
    }
    abort_calls(*ho);
    std::shared_ptr<session> s;
    {
        std::lock_guard<std::mutex> lk(ho->mu);
        s = std::move(ho->sess);
    }
    end_session(std::move(s));
    return QMDEV_OK;
}

int qmdev_api_get_netif_cnt(uint16_t* count) {
    if (!count) return QMDEV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lk(g_netif_mu);
    // Rebuilds every time, while the getters only build a list when there is none. Callers should
    // ask for the count first and then use indexes below it.
    rebuild_netifs();
    *count = static_cast<uint16_t>(std::min<size_t>(g_netifs.size(), 0xFFFF));
    return QMDEV_OK;
}

int qmdev_api_get_netif_connect_status(uint16_t index, uint8_t* connected) {
    if (!connected) return QMDEV_ERR_ARGUMENT;
    std::lock_guard<std::mutex> lk(g_netif_mu);
    if (!g_netifs_built) rebuild_netifs();
    if (index >= g_netifs.size()) return QMDEV_ERR_ARGUMENT;
    *connected = g_netifs[index].connected;
    return QMDEV_OK;
}

int qmdev_api_get_netif_name(uint16_t index, const char** text) {
    return netif_text(index, text, &netif_entry::name);
}
int qmdev_api_get_netif_ip(uint16_t index, const char** text) {
    return netif_text(index, text, &netif_entry::ip);
}
int qmdev_api_get_netif_gw(uint16_t index, const char** text) {
    return netif_text(index, text, &netif_entry::gw);
}
int qmdev_api_get_netif_mask(uint16_t index, const char** text) {
    return netif_text(index, text, &netif_entry::mask);
}
int qmdev_api_get_netif_mac(uint16_t index, const char** text) {
    return netif_text(index, text, &netif_entry::mac);
}

int qmdev_api_scan(uint64_t h, uint16_t* count, uint32_t timeout_ms, int /*flags*/) {
    if (!count) return QMDEV_ERR_ARGUMENT;
    *count = 0;
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    // A timeout of 0 is not raised: the loop below never runs, no probe is sent, and the scan
    // succeeds with no devices.
    if (timeout_ms > 60000) timeout_ms = 60000;
    // A close or destroy from here on changes the epoch, which the loop notices within about 50
    // ms.
    const uint64_t epoch = ho->abort_epoch.load(std::memory_order_acquire);
    const auto aborted = [&] { return ho->abort_epoch.load(std::memory_order_acquire) != epoch; };
    const std::vector<qm_net::endpoint> eps = configured_endpoints();
    std::vector<known_device> found;

    // One socket per endpoint, connected to it: each is bound to the address the route to its
    // endpoint leaves from (never to every address), and takes datagrams from that endpoint only.
    std::vector<qm_net::socket> socks;
    std::vector<qm_net::endpoint> peers;
    std::vector<qm_net::poll_item> items;
    for (const auto& ep : eps) {
        qm_net::socket sock = qm_net::socket::open_udp();
        if (!sock.valid()) return QMDEV_ERR_NETWORK;
        if (sock.connect(ep, steady::now()) != qm_net::io_result::done) continue;  // no route
        socks.push_back(std::move(sock));
        peers.push_back(ep);
    }
    // Done only after socks is complete, because the items point into that vector and its growth
    // would move the sockets. Index i means the same endpoint in socks, peers, items and answered.
    for (const auto& sock : socks) items.push_back({&sock, qm_net::poll_readable});
    const uint32_t nonce = random_u32();
    uint8_t probe[w::probe_size];
    w::encode_probe(probe, nonce);
    std::vector<bool> answered(socks.size(), false);
    // Endpoints that have not answered yet; at 0 the scan ends without using up the timeout.
    size_t pending = socks.size();
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    auto next_send = steady::now();
    std::vector<uint8_t> buf(65536);
    std::vector<w::discovered_device> devs(w::max_reply_devices);

    while (pending > 0 && steady::now() < deadline) {
        if (aborted()) return QMDEV_ERR_CANCELLED;
        if (steady::now() >= next_send) {
            // Datagrams can be lost: probe the silent endpoints again every 250 ms.
            for (size_t i = 0; i < socks.size(); ++i)
                if (!answered[i]) socks[i].send_all(probe, sizeof probe, steady::now());
            next_send = steady::now() + std::chrono::milliseconds(250);
        }
        // Short waits, so that a close or destroy ends the scan at once.
        const auto wake = std::min({deadline, next_send, steady::now() + std::chrono::milliseconds(50)});
        if (qm_net::poll(items.data(), items.size(), wake) <= 0) continue;
        for (size_t i = 0; i < socks.size(); ++i) {
            if (!items[i].ready) continue;
            long n;
            // Empties the socket. Repeated probes can bring repeated answers, so those from an
            // endpoint that already replied are read and ignored.
            while ((n = socks[i].receive_from(buf.data(), buf.size(), nullptr)) >= 0) {
                if (answered[i]) continue;
                uint16_t tcp_port = 0;
                size_t got = 0;
                if (!w::parse_reply(buf.data(), static_cast<size_t>(n), nonce, &tcp_port, devs.data(),
                                    devs.size(), &got))
                    continue;
                answered[i] = true;
                --pending;
                for (size_t k = 0; k < got; ++k) {
                    bool dup = false;
                    // Devices are told apart by their 8 identity bytes. If two endpoints report
                    // the same one, the first answer processed decides where it is connected to.
                    for (const auto& f : found) dup |= std::memcmp(f.d.identity, devs[k].identity, 8) == 0;
                    if (dup || found.size() >= 0xFFFF) continue;
                    // Sessions go to the address that was probed, with the TCP port taken from its
                    // reply.
                    found.push_back({devs[k], ability_code_for(devs[k]), {peers[i].address, tcp_port}});
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lk(ho->mu);
        // Checked under mu, where abort_calls raises the epoch, so a cancelled scan cannot replace
        // the device list.
        if (aborted()) return QMDEV_ERR_CANCELLED;
        ho->devices = found;
    }
    *count = static_cast<uint16_t>(found.size());
    return QMDEV_OK;
}

int qmdev_api_get_info(uint64_t h, uint16_t index, device_info* info) {
    if (!info) return QMDEV_ERR_ARGUMENT;
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    std::lock_guard<std::mutex> lk(ho->mu);
    if (index >= ho->devices.size()) return QMDEV_ERR_ARGUMENT;
    const known_device& d = ho->devices[index];
    std::memset(info, 0, sizeof *info);
    // This is the code for qmdev_api_query_dev_ability, not the type number the device reported.
    info->type_code = d.ability_code;
    info->endpoint_ipv4 = network_order(d.at.address);
    std::memcpy(info->identity, d.d.identity, 8);
    return QMDEV_OK;
}

// Codes start at 1, so code 1 reads entry 0. The type_code written to the result is the device's
// own type and may differ from the code passed in.
int qmdev_api_query_dev_ability(uint16_t type_code, device_ability* ability) {
    if (!ability) return QMDEV_ERR_ARGUMENT;
    std::memset(ability, 0, sizeof *ability);
    std::lock_guard<std::mutex> lk(g_ability_mu);
    if (type_code == 0 || type_code > g_abilities.size()) return QMDEV_ERR_NOT_FOUND;
    const auto& a = g_abilities[type_code - 1];
    ability->type_code = a.type;
    ability->can_channel_count = a.can;
    ability->lin_channel_count = a.lin;
    ability->name = a.name.get();
    return QMDEV_OK;
}

// Connects, exchanges the hello and its acknowledgement on the calling thread, and starts the
// session threads only after the device has accepted.
int qmdev_api_open(uint64_t h, const uint8_t* identity, int /*flags*/, uint32_t timeout_ms) {
    if (!identity) return QMDEV_ERR_ARGUMENT;
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    if (timeout_ms == 0) timeout_ms = 12000;
    known_device dev{};
    std::shared_ptr<session> stale;
    {
        std::lock_guard<std::mutex> lk(ho->mu);
        if (ho->sess && ho->sess->alive.load()) return QMDEV_ERR_BUSY;
        stale = std::move(ho->sess);
        auto it = std::find_if(ho->devices.begin(), ho->devices.end(), [&](const known_device& d) {
            return std::memcmp(d.d.identity, identity, 8) == 0;
        });
        if (it == ho->devices.end()) return QMDEV_ERR_NOT_FOUND;
        // Copied because a scan may replace the list as soon as mu is released.
        dev = *it;
    }
    // Outside mu, because this joins threads whose callbacks may call back into the same handle.
    end_session(std::move(stale));

    // One deadline covers connecting, the hello and the acknowledgement: if connecting takes 5 of
    // the default 12 seconds, 7 are left for the rest. Ending the old session does not count
    // against it.
    const auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    qm_net::socket sock = open_session_socket();
    if (!sock.valid()) return QMDEV_ERR_NETWORK;
    pending_open pending(*ho, sock);
    if (auto r = sock.connect(dev.at, deadline); r != qm_net::io_result::done)
        return pending.aborted() ? QMDEV_ERR_CANCELLED : io_error(r);
    // A close that came before the connection was made could not shut it down yet.
    if (pending.aborted()) return QMDEV_ERR_CANCELLED;

    uint8_t hello[w::header_size + w::hello_size];
    w::write_header(hello, w::k_hello, w::hello_size);
    std::memcpy(hello + w::header_size, identity, 8);
    w::wr32(hello + w::header_size + 8, w::protocol_version);
    if (auto r = sock.send_all(hello, sizeof hello, deadline); r != qm_net::io_result::done)
        return pending.aborted() ? QMDEV_ERR_CANCELLED : io_error(r);
    uint8_t ack[w::header_size + w::hello_ack_size];
    // Reads exactly the acknowledgement, so any bytes the device sends right after it stay in the
    // socket for the reader thread.
    if (auto r = sock.receive_exact(ack, sizeof ack, deadline); r != qm_net::io_result::done)
        return pending.aborted() ? QMDEV_ERR_CANCELLED : io_error(r);
    uint16_t kind;
    uint32_t len;
    if (!w::read_header(ack, &kind, &len) || kind != w::k_hello_ack || len != w::hello_ack_size)
        return QMDEV_ERR_NETWORK;
    // A nonzero first byte means the device turned the hello down.
    if (ack[w::header_size] != 0) return QMDEV_ERR_NOT_FOUND;
    sock.set_no_delay(true);

    auto s = std::make_shared<session>();
    s->handle = h;
    s->regs = ho->regs;
    {
        std::lock_guard<std::mutex> lk(ho->mu);
        // Under the lock a close either came first (and wins) or will find the session.
        if (pending.aborted()) return QMDEV_ERR_CANCELLED;
        if (ho->sess) return QMDEV_ERR_BUSY;  // another thread opened meanwhile; ours is dropped
        s->sock = std::move(sock);
        // Must be true before the threads start, since the read and send loops stop as soon as
        // they see it false.
        s->alive.store(true);
        ho->sess = s;
        // Started while mu is held, so a close that takes the session from the handle finds all
        // three thread objects in place and can join them.
        s->rx = std::thread(read_loop, s);
        s->dx = std::thread(deliver_loop, s);
        s->tx = std::thread(send_loop, s);
    }
    return QMDEV_OK;
}

// Succeeds even if nothing is open. The handle keeps its device list and its registrations, so it
// can be opened again without a new scan.
int qmdev_api_close(uint64_t h) {
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    abort_calls(*ho);
    std::shared_ptr<session> s;
    {
        std::lock_guard<std::mutex> lk(ho->mu);
        // Leaves the handle empty, so two closes at the same time cannot both join the same
        // threads.
        s = std::move(ho->sess);
    }
    end_session(std::move(s));
    return QMDEV_OK;
}

// As with the other commands below, success means the message is in the outbox, not that the
// device has acted on it.
int qmdev_api_can_configure_regs_async(uint64_t h, const struct can_channel_config* config) {
    return send_on(h, w::k_can_config, config, QMDEV_CAN_CHANNEL_CONFIG_SIZE);
}
int qmdev_api_lin_config(uint64_t h, const struct lin_channel_config* config) {
    return send_on(h, w::k_lin_config, config, QMDEV_LIN_CHANNEL_CONFIG_SIZE);
}
// The struct's bytes go out as they lie in memory, so changing its layout changes what the device
// receives.
int qmdev_api_common_service_cmd_async(uint64_t h, const common_service_request* request) {
    return send_on(h, w::k_common_service, request, sizeof(common_service_request));
}
int qmdev_api_logger_v1_cmd_req(uint64_t h, const logger_v1_request* request) {
    return send_on(h, w::k_logger_request, request, sizeof(logger_v1_request));
}
int qmdev_api_dev_config_cmd(uint64_t h, const dev_config_command* command) {
    return send_on(h, w::k_dev_config_cmd, command, sizeof(dev_config_command));
}
int qmdev_api_dev_config_write_async(uint64_t h, const dev_config_block* block) {
    return send_on(h, w::k_dev_config_block, block, sizeof(dev_config_block));
}

}  // extern "C"

namespace {
// Needs only a handle, not an open session, so callbacks can be in place before the first event
// arrives.
int reg(uint64_t h, slot s, void* ctx, device_event_callback cb, uint16_t id) {
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    return ho->regs->add(s, ctx, cb, id);
}
// May block until a running callback returns. The local shared_ptr keeps the table alive
// meanwhile, and no global lock is held.
int unreg(uint64_t h, slot s, void* ctx, device_event_callback cb, uint16_t id) {
    auto ho = find_handle(h);
    if (!ho) return QMDEV_ERR_HANDLE;
    return ho->regs->remove(s, ctx, cb, id);
}
}  // namespace

extern "C" {

// The same callback can be registered for several frame ids, and each of them has to be
// unregistered separately.
int qmdev_api_reg_qmmsg_fdid_hw_receive_callback(uint64_t h, void* context, uint16_t frame_id,
                                                 device_event_callback callback) {
    return reg(h, s_qmmsg, context, callback, frame_id);
}
int qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(uint64_t h, void* context, uint16_t frame_id,
                                                   device_event_callback callback) {
    return unreg(h, s_qmmsg, context, callback, frame_id);
}
// These callbacks also receive QMDEV_EVENT_CONNECTION_LOST, with length 0 and null data, so they
// must check the event type before reading the payload.
int qmdev_api_logger_v1_cmd_reg_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_logger, c, cb, 0);
}
int qmdev_api_logger_v1_cmd_unreg_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_logger, c, cb, 0);
}
int qmdev_api_can_frame_reg_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_can, c, cb, 0);
}
int qmdev_api_can_frame_unreg_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_can, c, cb, 0);
}
int qmdev_api_lin_register_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_lin, c, cb, 0);
}
int qmdev_api_lin_unregister_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_lin, c, cb, 0);
}
int qmdev_api_eth_register_frame_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_eth, c, cb, 0);
}
int qmdev_api_eth_unregister_frame_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_eth, c, cb, 0);
}
int qmdev_api_dev_config_cmd_reg_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_cfg_cmd, c, cb, 0);
}
int qmdev_api_dev_config_cmd_unreg_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_cfg_cmd, c, cb, 0);
}
int qmdev_api_dev_config_data_reg_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_cfg_data, c, cb, 0);
}
int qmdev_api_dev_config_data_unreg_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_cfg_data, c, cb, 0);
}
// Called once for each delivered chunk, which may hold many messages, after the other callbacks
// for that chunk have run.
int qmdev_api_batch_end_reg_event(uint64_t h, void* c, device_event_callback cb) {
    return reg(h, s_batch_end, c, cb, 0);
}
int qmdev_api_batch_end_unreg_event(uint64_t h, void* c, device_event_callback cb) {
    return unreg(h, s_batch_end, c, cb, 0);
}

}  // extern "C"
