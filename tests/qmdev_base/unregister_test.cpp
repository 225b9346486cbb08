// Unregistering while the receive thread delivers: once the call returns, the context may be
// freed at once. Run under ThreadSanitizer (build/device-tsan) and AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link_helper.h"

using namespace qm_link_testing;

namespace {

struct counted {
    static constexpr uint64_t live = 0x1122334455667788ull;
    // Holds the live value from construction until just before the delete, so a callback can tell
    // a context in use from a retired one.
    uint64_t magic = live;
    std::atomic<uint64_t> frames{0};  // written by the delivering thread while registered
};

// Sticky and shared by the whole process: callbacks only ever set it, and the test reads it after
// its last round. It is atomic because the delivering thread writes it.
std::atomic<bool> g_freed_context_seen{false};

int count_cb(uint64_t, void* ctx, uint32_t, uint16_t, uint16_t, const void*) {
    auto* c = static_cast<counted*>(ctx);
    if (c->magic != counted::live) g_freed_context_seen = true;
    c->frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

TEST(Unregister, WaitsForRunningCallbacksSoTheContextCanBeFreed) {
    session_fixture f;
    ASSERT_TRUE(f.start({"--files", "1", "--frames", "50000000", "--mix", "can=80,lin=10,gps=5,eth=5",
                         "--gps-interval-ms", "0"}));
    // The recorder would otherwise store a copy of every frame of this long export; from here on
    // only count_cb receives data.
    f.unregister_all();
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);

    uint64_t delivered = 0;
    int rounds = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        auto* c = new counted;
        ASSERT_EQ(qmdev_api_can_frame_reg_event(f.handle, c, count_cb), 0);
        ASSERT_EQ(qmdev_api_lin_register_event(f.handle, c, count_cb), 0);
        ASSERT_EQ(qmdev_api_reg_qmmsg_fdid_hw_receive_callback(f.handle, c, 17, count_cb), 0);
        ASSERT_EQ(qmdev_api_eth_register_frame_event(f.handle, c, count_cb), 0);
        // The pause steps through 200, 500, 800 and so on up to 2000 microseconds, then starts
        // over, so the unregistering falls at varying points of the stream. Seven rounds sleep 7.7
        // ms, which allows at most about 1360 rounds in 1500 ms and leaves plenty of room above
        // the 50 required below.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 300 * (rounds % 7)));
        ASSERT_EQ(qmdev_api_eth_unregister_frame_event(f.handle, c, count_cb), 0);
        ASSERT_EQ(qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(f.handle, c, 17, count_cb), 0);
        ASSERT_EQ(qmdev_api_lin_unregister_event(f.handle, c, count_cb), 0);
        ASSERT_EQ(qmdev_api_can_frame_unreg_event(f.handle, c, count_cb), 0);
        delivered += c->frames;  // plain read: no callback may still be running
        // Spoiled before the delete, so that a callback still running could notice the wrong
        // value, and ThreadSanitizer could report this unsynchronised write against its read.
        c->magic = 0;
        delete c;
        ++rounds;
    }
    EXPECT_FALSE(g_freed_context_seen.load());
    // Without deliveries the check above would pass without having tested anything.
    EXPECT_GT(delivered, 0u);
    EXPECT_GT(rounds, 50);
}

TEST(Unregister, CloseAndDestroyWhileFramesFlowStopEveryCallback) {
    session_fixture f;
    ASSERT_TRUE(
        f.start({"--files", "1", "--frames", "50000000", "--mix", "can=1", "--gps-interval-ms", "0"}));
    f.unregister_all();
    auto* c = new counted;
    // Registered before the export starts, so the counter sees the stream from its beginning.
    ASSERT_EQ(qmdev_api_can_frame_reg_event(f.handle, c, count_cb), 0);
    ASSERT_EQ(f.send(request(QMDEV_LOGGER_EXPORT_START, 0, 0, 0)), 0);
    // Frames are flowing once the first ones arrived, however slow the build.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (c->frames.load() < 1000 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(c->frames.load(), 1000u);
    // The callback is deliberately still registered: closing alone has to end the deliveries.
    ASSERT_EQ(qmdev_api_close(f.handle), 0);
    uint64_t after_close = c->frames;  // the receive thread is gone: nothing runs any more
    // Gives a late callback time to show up as a changed count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c->frames, after_close);
    EXPECT_GT(after_close, 0u);
    ASSERT_EQ(qmdev_api_destory(f.handle), 0);
    // Tells the fixture's destructor that the handle is already gone, so it only stops the
    // emulator.
    f.handle = 0;
    delete c;
}

}  // namespace
