// The socket layer on loopback: address text, deadlines that hold for a whole message, and
// shutdown waking a blocked reader.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qm_net/interfaces.h"
#include "qm_net/socket.h"

namespace {

using namespace std::chrono_literals;
using qm_net::io_result;

// Builds both ends of a loopback connection on one thread. Port 0 lets the system choose a free
// port, which local_endpoint reads back for the client. The connect can finish before accept is
// called because the listening socket's backlog completes the handshake.
struct connected_pair {
    qm_net::socket listener, client, server;
    connected_pair() {
        listener = qm_net::socket::open_tcp();
        qm_net::endpoint at{qm_net::loopback_address, 0};
        EXPECT_TRUE(listener.bind(at));
        EXPECT_TRUE(listener.listen(1));
        EXPECT_TRUE(listener.local_endpoint(&at));
        client = qm_net::socket::open_tcp();
        EXPECT_EQ(client.connect(at, qm_net::after(5s)), io_result::done);
        EXPECT_TRUE(qm_net::wait_readable(listener, qm_net::after(5s)));
        server = listener.accept();
        EXPECT_TRUE(server.valid());
    }
};

TEST(Address, DottedQuadOnly) {
    struct row {
        const char* text;
        bool ok;
        uint32_t value;
    } rows[] = {
        {"127.0.0.1", true, 0x7F000001}, {"0.0.0.0", true, 0},    {"255.255.255.255", true, 0xFFFFFFFF},
        {"10.1.2.3", true, 0x0A010203},  {"256.0.0.1", false, 0}, {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},         {"01.2.3.4", false, 0},  {"1.2.3.4 ", false, 0},
        {"localhost", false, 0},         {"", false, 0},          {"1..2.3", false, 0},
    };
    for (const auto& r : rows) {
        uint32_t v = 0;
        EXPECT_EQ(qm_net::parse_ipv4(r.text, &v), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.text;
            EXPECT_EQ(qm_net::format_ipv4(v), r.text);
        }
    }
}

TEST(Socket, WholeMessageArrivesAndCloseIsSeen) {
    connected_pair p;
    // 3 MiB may not fit in the socket buffers, so the sender runs on its own thread while this one
    // reads. On a single thread the send could wait for a reader that never starts.
    std::vector<uint8_t> out(3 << 20), in(out.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7);
    std::thread writer([&] {
        EXPECT_EQ(p.client.send_all(out.data(), out.size(), qm_net::after(10s)), io_result::done);
        p.client.shutdown();
    });
    EXPECT_EQ(p.server.receive_exact(in.data(), in.size(), qm_net::after(10s)), io_result::done);
    writer.join();
    EXPECT_EQ(in, out);
    uint8_t more;
    size_t got = 0;
    // The shutdown comes after the last byte was sent, so the reader first gets the full message
    // and only then sees the end of the stream.
    EXPECT_EQ(p.server.receive_some(&more, 1, &got, qm_net::after(5s)), io_result::closed);
}

// A peer that stops reading: the deadline covers the whole message, not each partial write.
TEST(Socket, SendDeadlineHoldsForTheWholeMessage) {
    connected_pair p;
    // Nobody reads the server end, so 64 MiB fills the buffers and the send has to wait.
    std::vector<uint8_t> big(64 << 20);
    const auto t0 = qm_net::clock::now();
    EXPECT_EQ(p.client.send_all(big.data(), big.size(), t0 + 300ms), io_result::timed_out);
    const auto took = qm_net::clock::now() - t0;
    // The lower bound leaves 10 ms of slack below the 300 ms deadline; the upper one leaves room
    // for a busy machine.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 1500ms);
}

TEST(Socket, ReceiveTimesOutAndShutdownWakesABlockedReader) {
    connected_pair p;
    uint8_t b;
    size_t got = 0;
    auto t0 = qm_net::clock::now();
    EXPECT_EQ(p.server.receive_some(&b, 1, &got, t0 + 100ms), io_result::timed_out);
    EXPECT_GE(qm_net::clock::now() - t0, 99ms);

    // Starts as done, so a final value of closed can only have come from the reader thread.
    io_result r = io_result::done;
    std::thread reader([&] { r = p.server.receive_some(&b, 1, &got, qm_net::no_deadline); });
    std::this_thread::sleep_for(50ms);  // let it block; shutdown must wake it either way
    p.server.shutdown();
    // The join must come before r is read, as it orders the reader's write before the check.
    reader.join();
    EXPECT_EQ(r, io_result::closed);
}

TEST(Socket, ConnectToAClosedPortFailsAtOnce) {
    // Binding without listening gives a port that refuses connections. The probe stays open
    // through the connect so that the port remains reserved. The refusal must show up as closed,
    // not as a timeout after 5 seconds.
    qm_net::socket probe = qm_net::socket::open_tcp();
    qm_net::endpoint at{qm_net::loopback_address, 0};
    ASSERT_TRUE(probe.bind(at));
    ASSERT_TRUE(probe.local_endpoint(&at));  // bound, never listening
    qm_net::socket s = qm_net::socket::open_tcp();
    EXPECT_EQ(s.connect(at, qm_net::after(5s)), io_result::closed);
}

TEST(Datagram, ConnectedSocketIsBoundToTheRouteSourceAndTakesItsPeerOnly) {
    qm_net::socket peer = qm_net::socket::open_udp(), stranger = qm_net::socket::open_udp();
    qm_net::endpoint peer_at{qm_net::loopback_address, 0}, stranger_at{qm_net::loopback_address, 0};
    ASSERT_TRUE(peer.bind(peer_at) && peer.local_endpoint(&peer_at));
    ASSERT_TRUE(stranger.bind(stranger_at) && stranger.local_endpoint(&stranger_at));
    qm_net::socket s = qm_net::socket::open_udp();
    // Connecting a datagram socket sends nothing; it fixes the peer and lets the system choose the
    // local address and port.
    ASSERT_EQ(s.connect(peer_at, qm_net::after(1s)), io_result::done);
    qm_net::endpoint local;
    ASSERT_TRUE(s.local_endpoint(&local));
    EXPECT_EQ(local.address, qm_net::loopback_address);

    const char ping[] = "ping";
    ASSERT_EQ(s.send_all(ping, sizeof ping, qm_net::after(1s)), io_result::done);
    ASSERT_TRUE(qm_net::wait_readable(peer, qm_net::after(5s)));
    char buf[16];
    qm_net::endpoint from;
    // The size is 5, as the terminator is sent along with the four letters.
    EXPECT_EQ(peer.receive_from(buf, sizeof buf, &from), long(sizeof ping));
    EXPECT_EQ(from, local);

    // The stranger sends first, so without peer filtering its 'x' would be the first datagram
    // read.
    EXPECT_TRUE(stranger.send_to(local, "x", 1));
    EXPECT_TRUE(peer.send_to(local, "y", 1));
    ASSERT_TRUE(qm_net::wait_readable(s, qm_net::after(5s)));
    EXPECT_EQ(s.receive_from(buf, sizeof buf, &from), 1);
    EXPECT_EQ(buf[0], 'y');
    EXPECT_EQ(from, peer_at);
    // Nothing else is queued: the stranger's datagram was dropped, not held behind the peer's, and
    // an empty socket gives -1 here instead of blocking.
    EXPECT_EQ(s.receive_from(buf, sizeof buf, &from), -1);
}

TEST(Interfaces, LoopbackIsListedUpWithItsAddress) {
    bool found = false;
    for (const auto& i : qm_net::list_interfaces()) {
        if (i.ip != "127.0.0.1") continue;
        found = true;
        EXPECT_TRUE(i.connected) << i.name;
        EXPECT_EQ(i.mask, "255.0.0.0");
    }
    EXPECT_TRUE(found);
}

}  // namespace
