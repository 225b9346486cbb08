// Many caller threads drive the exports at once: nothing may deadlock, crash or race (this
// test also runs under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "gui_host/host.h"
#include "qmdev_gui.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;

// The module launched by the stress test. It counts its ticks and now and then asks the host to
// close it.
class ticker : public qmdev_gui_host_lib_module {
public:
    using qmdev_gui_host_lib_module::qmdev_gui_host_lib_module;
    // Relaxed order is enough because the counter does not publish any other data.
    void on_tick() override { ticks.fetch_add(1, std::memory_order_relaxed); }
    void draw(int) override {
        // About one draw in 64 requests its own closing from inside the module's callback, so
        // closings from within mix with the stops and terminates from the threads.
        if (std::rand() % 64 == 0) qmdev_gui_host::instance().request_module_close(this);
    }
    std::atomic<int> ticks{0};
};

gui_app_module_ptr make_ticker(std::string n, std::string t, void* u, float s, uint32_t w, uint32_t h,
                               qm_gui_language l) {
    return std::make_shared<ticker>(std::move(n), std::move(t), u, s, w, h, l);
}

const gui_app_define k_multi{"", "stress-multi", nullptr, false, nullptr, 0};
const gui_app_define k_single{"", "stress-single", nullptr, true, nullptr, 0};
const bool k_r1 = gui_app_register(k_multi, make_ticker);
const bool k_r2 = gui_app_register(k_single, make_ticker);

TEST(stress, concurrent_exports_never_deadlock) {
    // Launch, stop, terminate and re-initialise from twelve threads at once for three seconds.
    qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
    // Static and writable: the threads pass these same pointers again and again, and argv takes
    // char*, not const char*.
    static char prog[] = "Mivor", fps[] = "--qmdev-gui-fps=60";
    static char* argv[] = {prog, fps, nullptr};
    qmdev_gui_set_init_info(2, argv, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> ops{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            // A fixed seed per thread repeats that thread's choices from run to run; how the
            // threads interleave still varies.
            std::mt19937 rng(1234u + static_cast<unsigned>(t));
            // Its address is the client key. Each thread has its own on its stack, so threads do
            // not remove each other's client.
            int key = 0;
            while (!stop.load()) {
                int out = 0, out2 = 0;
                // Out of 100 draws, 35 launch, 20 stop the apps, 10 request an end, 5 terminate,
                // 10 ask for the closed state, 10 register and remove a client, 3 set the
                // arguments again and 7 query the registry. Case ranges are a GNU extension that
                // GCC and Clang accept.
                switch (rng() % 100) {
                case 0 ... 34: {
                    static const char* names[] = {"stress-multi", "stress-single", "", "no-such-app",
                                                  nullptr};
                    const int r = qmdev_gui_app_run(names[rng() % 5], nullptr);
                    // Both codes pass for each name; what matters here is that no other one
                    // appears.
                    EXPECT_TRUE(r == 0 || r == -3) << r;
                    break;
                }
                case 35 ... 54: qmdev_gui_apps_stop(); break;
                case 55 ... 64: qmdev_gui_request_terminate(); break;
                case 65 ... 69: qmdev_gui_terminate(); break;
                case 70 ... 79: qmdev_gui_is_closed(&out); break;
                case 80 ... 89:
                    qmdev_gui_register_client(&key, &out, &out2);
                    qmdev_gui_unregister_client(&key, nullptr, &out2);
                    break;
                case 90 ... 92: qmdev_gui_set_init_info(2, argv, nullptr); break;
                default:
                    qmdev_gui_app_run_cnt();
                    // Yields indexes from -1 to 2, so a bad index is part of the mix.
                    qmdev_gui_app_define_name(static_cast<int>(rng() % 4) - 1, nullptr);
                    break;
                }
                ops.fetch_add(1, std::memory_order_relaxed);
                if (rng() % 8 == 0) std::this_thread::sleep_for(1ms);
            }
        });
    }
    std::this_thread::sleep_for(3s);
    stop = true;
    // Joining comes before the checks: the threads use stop and ops by reference, and a late
    // launch could undo the terminate below. A deadlocked thread shows up as a hang here.
    for (auto& th : threads) th.join();
    EXPECT_GT(ops.load(), 100);

    // Whatever state the calls left, one terminate ends everything.
    EXPECT_EQ(qmdev_gui_terminate(), 0);
    int closed = 0;
    qmdev_gui_is_closed(&closed);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(qmdev_gui_app_run_cnt(), 0);

    // And the host still starts afterwards.
    EXPECT_EQ(qmdev_gui_app_run("stress-multi", nullptr), 0);
    // Ends the restarted host again, so that no app is left running when the test returns.
    EXPECT_EQ(qmdev_gui_terminate(), 0);
}

}  // namespace
