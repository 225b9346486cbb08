// Loads libQMDevGui.so at run time and links it the way the measurement application does:
// three tables of its programming interface, the announcement through slot 120 of the first.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qm_os/environment.h"

namespace {

using link_fn = int (*)(const void*, const void*, const void*, const void*);
using init_fn = int (*)();
using cnt_fn = int (*)();
using name_fn = int (*)(int, const char**);

// SetUp zeroes this count before each test; the overlap count and argument flag below carry over
// from test to test.
std::atomic<int> g_calls{0};
std::atomic<int> g_inside{0};
std::atomic<int> g_overlaps{0};
std::atomic<bool> g_args_ok{true};

// Runs inside the library's link call, possibly on several threads, so it uses atomics and leaves
// the assertions to the tests. A caller that finds g_inside already nonzero has entered during
// another call, which counts as one overlap.
void announce(const char* text, int value) {
    if (g_inside.fetch_add(1) != 0) g_overlaps++;
    if (!text || std::strcmp(text, "qmdev gui link to corvane") != 0 || value != 5) g_args_ok = false;
    // Giving up the processor while still counted as inside makes an overlap likelier to show if
    // calls are not serialised.
    std::this_thread::yield();
    g_calls++;
    g_inside--;
}

// Each table has its own fill byte. Only the function pointer at byte offset 120 of the first is
// real, so calling through any other slot would jump to a meaningless address.
struct tables {
    std::vector<unsigned char> a = std::vector<unsigned char>(8432, 0xA5);
    std::vector<unsigned char> b = std::vector<unsigned char>(8256, 0xB6);
    std::vector<unsigned char> c = std::vector<unsigned char>(6408, 0xC7);
    unsigned char reserved = 0;
    tables() {
        void (*fn)(const char*, int) = announce;
        // Copied bytewise because the storage is a plain byte array, not an array of function
        // pointers.
        std::memcpy(a.data() + 120, &fn, sizeof fn);
    }
};

class corvane : public ::testing::Test {
protected:
    void SetUp() override {
        lib = dlopen(QM_GUI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        link = reinterpret_cast<link_fn>(dlsym(lib, "qmdev_gui_manually_link_corvane"));
        init = reinterpret_cast<init_fn>(dlsym(lib, "qmdev_gui_manually_init"));
        cnt = reinterpret_cast<cnt_fn>(dlsym(lib, "qmdev_gui_app_define_cnt"));
        name = reinterpret_cast<name_fn>(dlsym(lib, "qmdev_gui_app_define_name"));
        ASSERT_TRUE(link && init && cnt && name);
        g_calls = 0;
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so lib may still be null.
    void TearDown() override {
        if (lib) dlclose(lib);
    }
    void* lib = nullptr;
    link_fn link = nullptr;
    init_fn init = nullptr;
    cnt_fn cnt = nullptr;
    name_fn name = nullptr;
};

TEST_F(corvane, link_announces_through_the_copied_table) {
    tables t;
    EXPECT_EQ(link(t.a.data(), t.b.data(), &t.reserved, t.c.data()), 0);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_TRUE(g_args_ok.load());
    // Linking again replaces the copies and announces again.
    EXPECT_EQ(link(t.a.data(), t.b.data(), &t.reserved, t.c.data()), 0);
    EXPECT_EQ(g_calls.load(), 2);
}

TEST_F(corvane, any_null_table_makes_the_call_a_no_op) {
    tables t;
    const void* a = t.a.data();
    const void* b = t.b.data();
    const void* r = &t.reserved;
    const void* c = t.c.data();
    EXPECT_EQ(link(nullptr, b, r, c), 0);
    EXPECT_EQ(link(a, nullptr, r, c), 0);
    EXPECT_EQ(link(a, b, nullptr, c), 0);  // never read, still checked
    EXPECT_EQ(link(a, b, r, nullptr), 0);
    EXPECT_EQ(g_calls.load(), 0);
}

// The threads share one set of tables, which must outlive the joins. With 8 threads making 50
// links each, 400 announcements are expected.
TEST_F(corvane, concurrent_links_are_serialised) {
    tables t;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) link(t.a.data(), t.b.data(), &t.reserved, t.c.data());
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(g_calls.load(), 400);
    EXPECT_EQ(g_overlaps.load(), 0);
}

TEST_F(corvane, manually_init_registers_app_once) {
    // The count taken before registration is also the index of the new entry, as the name lookup
    // below relies on.
    const int before = cnt();
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(init(), 0);
    ASSERT_EQ(cnt(), before + 1);
    const char* n = nullptr;
    EXPECT_EQ(name(before, &n), 0);
    EXPECT_STREQ(n, "app");
}

// Unloading the library while its GUI runs ends the GUI first: the threads must be gone before
// the code they run is unmapped.
TEST(unload, unloading_a_running_library_ends_its_gui) {
    // Set before the library is loaded and run, so that the GUI needs no display.
    qm_os::set_environment("QMDEV_GUI_PLATFORM", "headless");
    void* lib = dlopen(QM_GUI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto run = reinterpret_cast<int (*)(const char*, void*)>(dlsym(lib, "qmdev_gui_app_run"));
    auto is_closed = reinterpret_cast<int (*)(int*)>(dlsym(lib, "qmdev_gui_is_closed"));
    ASSERT_TRUE(run && is_closed);
    ASSERT_EQ(run("", nullptr), 0);
    // Starts at 1 so that the expected 0 can only have been written by the call.
    int closed = 1;
    is_closed(&closed);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(dlclose(lib), 0);
    // RTLD_NOLOAD loads nothing: it returns a handle only if the library is still resident, so
    // null proves the unmapping.
    EXPECT_EQ(dlopen(QM_GUI_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // no thread left to crash
}

}  // namespace
