// Mivor as a user or an automation agent runs it: a real process, its own working directory,
// the real window under Xvfb (skipped without a display).
#include <dlfcn.h>
#include <gtest/gtest.h>

// After gtest: X11 defines macros (None, Bool) that gtest's own names would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "qm_os/process.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct run_result {
    int exit_code = -1;
    bool timed_out = false;
    std::string out;
    std::string err;
    std::chrono::milliseconds elapsed{0};
};

class mivor : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qm_mivor_XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs Mivor in `dir` with extra environment entries; kills it after `limit`.
    run_result run(std::vector<std::string> args, std::vector<std::string> env = {},
                   std::chrono::seconds limit = 40s, const std::function<void(int)>& while_running = {}) {
        env.insert(env.begin(), std::string("LSAN_OPTIONS=suppressions=") + QM_LSAN_SUPP);
        env.insert(env.begin(), std::string("TSAN_OPTIONS=suppressions=") + QM_TSAN_SUPP);
        // Sanitizer builds: Mesa's software driver is unloaded before the leak check and what
        // it kept cannot be attributed any more, so real-window runs skip the leak check (the
        // headless runs keep it).
        if (std::find(env.begin(), env.end(), "QMDEV_GUI_PLATFORM=sdl") != env.end())
            env.push_back("ASAN_OPTIONS=detect_leaks=0");
        // The inherited environment, with the given entries replacing variables of their name.
        qm_os::spawn_options o;
        for (const auto& e : env) {
            const size_t eq = e.find('=');
            o.env.emplace_back(e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1));
        }
        o.working_dir = dir;
        const fs::path out_path = dir / "stdout.txt";
        o.stdout_file = out_path;
        const fs::path err_path = dir / "stderr.txt";
        o.stderr_file = err_path;
        args.insert(args.begin(), QM_MIVOR_PATH);

        run_result r;
        const auto t0 = std::chrono::steady_clock::now();
        qm_os::child_process mivor;
        if (!mivor.start(args, o)) return r;
        if (while_running) while_running(mivor.id());
        const auto left = limit - (std::chrono::steady_clock::now() - t0);
        const std::optional<qm_os::exit_status> status =
            mivor.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(left));
        if (!status) {
            mivor.kill();
            mivor.wait();
            r.timed_out = true;
        }
        r.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        if (status && status->exited) r.exit_code = status->code;
        std::ifstream f(out_path, std::ios::binary);
        r.out.assign(std::istreambuf_iterator<char>(f), {});
        std::ifstream e(err_path, std::ios::binary);
        r.err.assign(std::istreambuf_iterator<char>(e), {});
        return r;
    }

    static bool have_display() {
        const char* d = std::getenv("DISPLAY");
        return d && *d;
    }

    fs::path dir;
};

struct bmp_info {
    bool ok = false;
    int32_t width = 0, height = 0;
    uint16_t bpp = 0;
    uint64_t file_size = 0;
    uint32_t declared_size = 0;
};

bmp_info read_bmp(const fs::path& p) {
    bmp_info b;
    std::ifstream f(p, std::ios::binary);
    std::vector<unsigned char> h(54);
    if (!f.read(reinterpret_cast<char*>(h.data()), 54)) return b;
    auto u32 = [&](int o) {
        return static_cast<uint32_t>(h[o] | h[o + 1] << 8 | h[o + 2] << 16 | h[o + 3] << 24);
    };
    b.ok = h[0] == 'B' && h[1] == 'M';
    b.declared_size = u32(2);
    b.width = static_cast<int32_t>(u32(18));
    b.height = static_cast<int32_t>(u32(22));
    b.bpp = static_cast<uint16_t>(h[28] | h[29] << 8);
    b.file_size = fs::file_size(p);
    return b;
}

TEST_F(mivor, ui_check_exits_by_itself_and_leaves_the_capture) {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    const run_result r = run({"--qmdev-gui-agent-ui-check"}, {"QMDEV_GUI_PLATFORM=sdl"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    const bmp_info b = read_bmp(dir / "qmdev_gui_agent_capture.bmp");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.width, 1280);
    EXPECT_EQ(b.height, 800);
    EXPECT_EQ(b.bpp, 24);
    EXPECT_EQ(b.file_size, 54u + 3840u * 800u);
    EXPECT_EQ(b.declared_size, b.file_size);
}

TEST_F(mivor, screenshot_frame_path_size_and_exit_count_are_honoured) {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    // The chosen frame is never reached: only the early capture of the first frame exists.
    // At 5 frames per second the default limit (frame + 5) would take 101 s; 3 iterations end it
    // at once, far inside the bound even on a loaded machine.
    const run_result r =
        run({"--qmdev-gui-fps=5", "--qmdev-gui-agent-screenshot-frame=500",
             "--qmdev-gui-agent-exit-after-frames=3", "--qmdev-gui-agent-screenshot=shot.bmp",
             "--qmdev-gui-agent-window-size=800x600"},
            {"QMDEV_GUI_PLATFORM=sdl"}, 120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_LT(r.elapsed, 40s);
    EXPECT_FALSE(fs::exists(dir / "qmdev_gui_agent_capture.bmp"));
    const bmp_info b = read_bmp(dir / "shot.bmp");
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.width, 800);
    EXPECT_EQ(b.height, 600);
}

TEST_F(mivor, unwritable_screenshot_path_still_ends_at_the_limit) {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    const run_result r = run({"--qmdev-gui-agent-screenshot=no/such/dir/x.bmp",
                              "--qmdev-gui-agent-exit-after-frames=4", "--qmdev-gui-fps=60"},
                             {"QMDEV_GUI_PLATFORM=sdl"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

// Without any X server: the headless layer runs the same automation to its end.
TEST_F(mivor, headless_ui_check_needs_no_display) {
    const run_result r = run({"--qmdev-gui-agent-ui-check", "--qmdev-gui-fps=60"},
                             {"QMDEV_GUI_PLATFORM=headless", "DISPLAY="});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

// No display for the real window: the listing is printed, then the window layer's reason goes
// to standard error and the launcher fails instead of reporting a run that never happened.
TEST_F(mivor, gui_that_cannot_start_fails_with_the_reason) {
    const run_result r = run({}, {"QMDEV_GUI_PLATFORM=sdl", "DISPLAY=", "SDL_VIDEODRIVER=x11"});
    ASSERT_FALSE(r.timed_out);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.out.find("dev 0: "), std::string::npos);
    EXPECT_NE(r.err.find("SDL video init failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("could not start"), std::string::npos) << r.err;
}

// The listing: one "dev %d: %s\r\n" line per registered definition, in registration order.
TEST_F(mivor, lists_every_definition) {
    const run_result r =
        run({"--qmdev-gui-agent-exit-after-frames=1", "--qmdev-gui-fps=60"}, {"QMDEV_GUI_PLATFORM=headless"});
    ASSERT_EQ(r.exit_code, 0);
    void* lib = dlopen(QM_GUI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto cnt = reinterpret_cast<int (*)()>(dlsym(lib, "qmdev_gui_app_define_cnt"));
    auto name = reinterpret_cast<int (*)(int, const char**)>(dlsym(lib, "qmdev_gui_app_define_name"));
    ASSERT_TRUE(cnt && name);
    std::string expect;
    for (int i = 0; i < cnt(); ++i) {
        const char* n = nullptr;
        name(i, &n);
        expect += "dev " + std::to_string(i) + ": " + n + "\r\n";
    }
    dlclose(lib);
    EXPECT_EQ(r.out, expect);
}

// The top-level window of process `pid` titled `title`, or 0.
// Windows of tests running beside this one on the same display come and go while the tree is
// walked; Xlib's default handler would end the process on the resulting BadWindow.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

Window find_window(Display* dpy, Window w, int pid, const std::string& title) {
    const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom != None) {
        Atom type;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                               &data) == Success &&
            data) {
            const bool same = n == 1 && static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
            XFree(data);
            char* name = nullptr;
            if (same && XFetchName(dpy, w, &name) && name) {
                const bool match = title == name;
                XFree(name);
                if (match) return w;
            }
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = find_window(dpy, children[i], pid, title);
        if (children) XFree(children);
    }
    return found;
}

// Closing the window the way a window manager does (WM_DELETE_WINDOW) ends the GUI, and the
// launcher, which waits for the host to report closed, exits 0.
TEST_F(mivor, closing_the_window_ends_the_launcher) {
    if (!have_display()) GTEST_SKIP() << "no DISPLAY";
    bool closed_sent = false;
    const run_result r = run({"--qmdev-gui-fps=30"}, {"QMDEV_GUI_PLATFORM=sdl"}, 40s, [&](int pid) {
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) return;
        XSetErrorHandler(ignore_x_errors);
        XSetErrorHandler(ignore_x_errors);
        Window w = 0;
        for (int i = 0; i < 200 && !w; ++i) {
            w = find_window(dpy, DefaultRootWindow(dpy), pid, "da_radi");
            if (!w) std::this_thread::sleep_for(50ms);
        }
        if (w) {
            std::this_thread::sleep_for(500ms);  // let it reach its frame loop
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            closed_sent = XSendEvent(dpy, w, False, NoEventMask, &ev) != 0;
            XFlush(dpy);
        }
        XCloseDisplay(dpy);
    });
    ASSERT_TRUE(closed_sent) << "window da_radi of the launcher not found";
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
