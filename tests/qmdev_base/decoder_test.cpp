// The receive-side decoder on hand-made byte streams: malformed messages are dropped whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stream_decoder.h"

namespace w = qmdev_wire;

namespace {

// Turns each decoder callback into a short string, so a test can compare content and order of a
// whole stream with one vector comparison.
struct sink {
    std::vector<std::string> log;
    void on_hello_ack(uint8_t s) { log.push_back("ack" + std::to_string(s)); }
    void on_logger_response(const logger_v1_response& r, uint16_t len) {
        log.push_back("resp" + std::to_string(r.code) + "/" + std::to_string(len));
    }
    void on_dev_config_reply(const dev_config_reply& r) {
        log.push_back("cfgcmd" + std::to_string(r.command));
    }
    void on_dev_config_data(const dev_config_block& b) { log.push_back("cfgdata" + std::to_string(b.kind)); }
    // Visitor handed to deliver_frames. It holds a reference to the sink, so frame entries land in
    // the same log as the other messages and their relative order stays visible.
    struct v {
        sink& s;
        bool on_can(const can_frame_record& r) {
            // Logs the id, the last byte within the DLC (byte 0 when the DLC is 0) and byte 63.
            // For a classic frame byte 63 lies past the payload, so a 0 there shows that the
            // decoder padded the record.
            s.log.push_back("can" + std::to_string(r.id) + ":" +
                            std::to_string(r.data[r.dlc ? r.dlc - 1 : 0]) + ":" + std::to_string(r.data[63]));
            return true;
        }
        bool on_lin(const lin_frame_record& r) {
            s.log.push_back("lin" + std::to_string(r.id));
            return true;
        }
        bool on_qmmsg(uint16_t id, uint16_t len, const uint8_t*) {
            s.log.push_back("qm" + std::to_string(id) + "/" + std::to_string(len));
            return true;
        }
        bool on_eth(const eth_frame_event& e) {
            // Reading the last byte needs a length of at least 1; the frame used in these tests
            // has 60 bytes.
            s.log.push_back("eth" + std::to_string(e.length) + ":" + std::to_string(e.data[e.length - 1]));
            return true;
        }
    };
    void on_frames(const uint8_t* body, size_t len) {
        v vis{*this};
        w::deliver_frames(body, len, vis);
    }
};

// Builds one complete message whose header carries the true body size. A message made here can
// therefore be wrong in kind or content while its framing stays intact.
std::vector<uint8_t> msg(uint16_t kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> m(w::header_size + body.size());
    w::write_header(m.data(), kind, uint32_t(body.size()));
    std::memcpy(m.data() + w::header_size, body.data(), body.size());
    return m;
}

// Puts the frame count in front of the records. The count is not derived from the records, which
// lets a test announce more or fewer than it sends.
std::vector<uint8_t> frames(uint32_t count, const std::vector<uint8_t>& records) {
    std::vector<uint8_t> b(4 + records.size());
    w::wr32(b.data(), count);
    std::copy(records.begin(), records.end(), b.begin() + 4);
    return b;
}

// Fills all 64 data bytes with 1 to 64 whatever the DLC, so payload that leaks past the frame's
// length shows up as a non-zero byte. The buffer starts at the largest record size and shrinks to
// what encode_can wrote.
std::vector<uint8_t> can_rec(uint32_t id, uint8_t dlc, uint8_t fd = 0, uint8_t flags = 0) {
    can_frame_record r{};
    r.id = id;
    r.dlc = dlc;
    r.fd_flags = fd;
    r.flags = flags;
    for (int i = 0; i < 64; ++i) r.data[i] = uint8_t(i + 1);
    std::vector<uint8_t> out(w::max_record_size);
    out.resize(w::encode_can(out.data(), r));
    return out;
}

std::vector<uint8_t> cat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Decoder, DeliversWellFormedMessagesAndZeroPadsFrames) {
    uint8_t eth[60];
    // The last byte is 200 + 59 % 50 = 209, the value expected in "eth60:209".
    for (int i = 0; i < 60; ++i) eth[i] = uint8_t(200 + i % 50);
    std::vector<uint8_t> e(w::max_record_size);
    e.resize(w::encode_eth(e.data(), 0, 0, 5, 6, eth, 60));
    lin_frame_record l{};
    l.id = 33;
    l.dlc = 8;
    std::vector<uint8_t> lr(64);
    lr.resize(w::encode_lin(lr.data(), l));
    uint8_t gps[40] = {};
    std::vector<uint8_t> q(64);
    q.resize(w::encode_qmmsg(q.data(), 17, gps, 40));
    std::vector<uint8_t> resp(8 + sizeof(disk_info), 0);
    std::vector<uint8_t> stop(8, 0);
    stop[0] = 4;

    auto stream =
        cat({msg(w::k_logger_response, resp), msg(w::k_logger_response, stop),
             msg(w::k_frames,
                 frames(5, cat({can_rec(0x123, 3), can_rec(0x7, 15, 1), can_rec(0x9, 8, 0, 2), lr, q}))),
             msg(w::k_frames, frames(1, e)), msg(w::k_dev_config_reply, {2, 0, 1, 0}),
             msg(w::k_dev_config_data, std::vector<uint8_t>(1040, 0))});
    // Byte by byte, so every message arrives in pieces.
    sink s;
    w::stream_decoder d;
    for (uint8_t b : stream) ASSERT_TRUE(d.feed(&b, 1, s));
    // Frame 0x123 (291) has DLC 3, so its last byte is 3 and byte 63 is padding. The FD frame with
    // DLC 15 carries the full 64 bytes: index 14 holds 15 and index 63 holds 64. The frame with
    // flags 2 comes out with zero data although can_rec filled it.
    const std::vector<std::string> want = {"resp0/288", "resp4/8", "can291:3:0", "can7:15:64", "can9:0:0",
                                           "lin33",     "qm17/40", "eth60:209",  "cfgcmd2",    "cfgdata0"};
    EXPECT_EQ(s.log, want);
    EXPECT_EQ(d.dropped(), 0u);
}

// Each bad message gets a fresh decoder and is followed by a valid one. feed has to return true
// for both, the drop count has to be 1 and the log may hold just the valid answer, so a partly
// delivered batch fails the test.
TEST(Decoder, DropsEachMalformedMessageAndKeepsGoing) {
    std::vector<uint8_t> bad_lin(64);
    lin_frame_record l{};
    l.dlc = 9;
    bad_lin.resize(w::encode_lin(bad_lin.data(), l));
    std::vector<uint8_t> short_disk(8 + 10, 0);  // success without its record
    std::vector<uint8_t> disk_err(8, 0);
    disk_err[1] = 1;  // an error answer may be short
    std::vector<uint8_t> qm = {w::tag_qmmsg, 17, 0, 0xFF, 0xFF};
    std::vector<uint8_t> eth_big(1 + w::eth_head_size, 0);
    eth_big[0] = w::tag_eth;
    // The length field sits at byte 5 of the record, counted from the tag, and is set one above
    // the limit.
    w::wr16(eth_big.data() + 5, w::max_eth_length + 1);

    const std::vector<std::vector<uint8_t>> malformed = {
        msg(0x99, {1, 2, 3}),                                     // unknown kind
        msg(w::k_hello, std::vector<uint8_t>(w::hello_size, 0)),  // library-side kind
        msg(w::k_logger_response, {0, 0, 0}),                     // shorter than its header
        msg(w::k_logger_response, std::vector<uint8_t>(600, 0)),  // longer than any answer
        msg(w::k_logger_response, short_disk),
        msg(w::k_frames, {1, 0}),                                          // no count
        msg(w::k_frames, frames(2, can_rec(1, 8))),                        // count above the records
        msg(w::k_frames, frames(1, cat({can_rec(1, 8), can_rec(2, 8)}))),  // trailing bytes
        msg(w::k_frames, frames(1, {w::tag_can, 0, 0})),                   // truncated record
        msg(w::k_frames, frames(1, bad_lin)),                              // LIN DLC above 8
        msg(w::k_frames, frames(1, qm)),                                   // qmmsg length beyond the body
        msg(w::k_frames, frames(1, eth_big)),                              // Ethernet frame above the limit
        msg(w::k_frames, frames(1, {0x42})),                               // unknown tag
        msg(w::k_dev_config_reply, {2, 0, 1}),
        msg(w::k_dev_config_data, std::vector<uint8_t>(1039, 0)),
    };
    std::vector<uint8_t> ok = msg(w::k_logger_response, disk_err);
    for (size_t i = 0; i < malformed.size(); ++i) {
        sink s;
        w::stream_decoder d;
        // A good frame right before, so a bad batch cannot leak partial frames unnoticed.
        ASSERT_TRUE(d.feed(malformed[i].data(), malformed[i].size(), s)) << i;
        ASSERT_TRUE(d.feed(ok.data(), ok.size(), s)) << i;
        EXPECT_EQ(d.dropped(), 1u) << i;
        EXPECT_EQ(s.log, std::vector<std::string>{"resp0/8"}) << i;
    }
}

// A stream far longer than the buffer, arriving in pieces that always leave a message cut in
// two: the buffer has to move its unread tail to the front many times without losing a byte.
TEST(Decoder, LongStreamSurvivesTheBufferMovingItsTail) {
    std::vector<uint8_t> stream;
    std::vector<std::string> want;
    // The smallest buffer holds two maximal messages and the stream is at least five of them long,
    // so the data cannot fit without space being reused.
    for (uint32_t i = 0; stream.size() < 5 * (w::max_body + w::header_size); ++i) {
        const uint8_t dlc = uint8_t(1 + i % 8);
        auto m = msg(w::k_frames, frames(1, can_rec(i, dlc)));
        stream.insert(stream.end(), m.begin(), m.end());
        // The id is the running index, which exposes a lost, repeated or reordered frame. Because
        // can_rec stores i + 1 at index i, the last payload byte equals the DLC.
        want.push_back("can" + std::to_string(i) + ":" + std::to_string(dlc) + ":0");
    }
    sink s;
    w::stream_decoder d(0);  // the smallest buffer: two maximal messages
    const size_t piece = 100003;
    for (size_t off = 0; off < stream.size(); off += piece)
        ASSERT_TRUE(d.feed(stream.data() + off, std::min(piece, stream.size() - off), s));
    EXPECT_EQ(d.dropped(), 0u);
    // Stops on a differing count before the full comparison, which would print two very long logs.
    ASSERT_EQ(s.log.size(), want.size());
    EXPECT_EQ(s.log, want);
}

// A bad body can be skipped because the header still tells where the next message starts. With a
// wrong magic or an impossible length that position is unknown, so feed returns false instead of
// counting a drop.
TEST(Decoder, BrokenFramingEndsTheStream) {
    sink s;
    std::vector<uint8_t> bad_magic = {0, 0, 0x82, 0, 8, 0, 0, 0};
    w::stream_decoder d1;
    EXPECT_FALSE(d1.feed(bad_magic.data(), bad_magic.size(), s));
    std::vector<uint8_t> huge(w::header_size);
    // Just the header is fed, so the oversized length must be refused before any body byte
    // arrives.
    w::write_header(huge.data(), w::k_frames, w::max_body + 1);
    w::stream_decoder d2;
    EXPECT_FALSE(d2.feed(huge.data(), huge.size(), s));
    EXPECT_TRUE(s.log.empty());
}

TEST(Decoder, DiscoveryReplyIsCheckedAndNamesTerminated) {
    std::vector<uint8_t> r(w::reply_head_size + 2 * w::reply_entry_size);
    w::encode_reply_head(r.data(), 77, 2, 4000);
    w::discovered_device d{};
    std::memset(d.name, 'n', sizeof d.name);
    w::encode_reply_entry(r.data() + w::reply_head_size, d);
    w::encode_reply_entry(r.data() + w::reply_head_size + w::reply_entry_size, d);
    // Overwrites the name inside the first encoded entry, at offset 16, so that it has no
    // terminator. parse_reply must then cut it to name_bytes - 1 characters, or the strlen below
    // would run on.
    std::memset(r.data() + w::reply_head_size + 16, 'z', w::name_bytes);  // unterminated on the wire
    w::discovered_device out[2];
    uint16_t port;
    size_t n;
    ASSERT_TRUE(w::parse_reply(r.data(), r.size(), 77, &port, out, 2, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(port, 4000);
    EXPECT_EQ(std::strlen(out[0].name), w::name_bytes - 1);
    // From here each call changes one argument of the successful parse: the nonce, then the
    // length, then the caller's capacity. The first two reject the reply, while a small capacity
    // just shortens the result.
    EXPECT_FALSE(w::parse_reply(r.data(), r.size(), 78, &port, out, 2, &n));      // someone else's nonce
    EXPECT_FALSE(w::parse_reply(r.data(), r.size() - 1, 77, &port, out, 2, &n));  // count vs length
    ASSERT_TRUE(w::parse_reply(r.data(), r.size(), 77, &port, out, 1, &n));
    EXPECT_EQ(n, 1u);  // never more than the caller's room
}

}  // namespace
