// The gallery through the real window under Xvfb: the host in launcher mode with gallery
// windows beside it, driven with simulated input by the UI test driver.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <memory>

#include "gallery_app.h"
#include "gallery_state.h"
#include "gui_host/host.h"
#include "qm_os/process.h"
#include "qm_plot3d/plot3d.h"
#include "qm_test/files.h"
#include "qm_test/screenshots.h"
#include "qm_ui_driver/ui_driver.h"
#include "qm_os/environment.h"

namespace {

using namespace std::chrono_literals;
using qm_test::eventually;

class gallery_window : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (scripts/with-display)";
        qm_os::set_environment("QMDEV_GUI_PLATFORM", "sdl");
        qm_os::unset_environment("QMDEV_GUI_EXT_DEMO_PAGE");
        // A layout file of its own: windows size themselves to their first page.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_.path());
    }
    void TearDown() override {
        if (started_) {
            host().request_terminate();
            host().terminate();
        }
        if (!home_.empty()) std::filesystem::current_path(home_);
    }
    // Screenshots go beside the test, not into its scratch folder.
    std::string shots_dir(const char* name) const { return (home_ / name).string(); }
    static qmdev_gui_host& host() { return qmdev_gui_host::instance(); }

    void start() {
        static char prog[] = "gallery_window_tests";
        static char* argv[] = {prog, nullptr};
        host().set_init_info(1, argv, nullptr);
        ASSERT_EQ(host().app_run("", nullptr), 0);
        started_ = true;
    }
    // Launches a gallery and waits for its window's page buttons. Titles count up with every
    // launch ("ext-demo", "ext-demo_1", ...).
    std::shared_ptr<qm_gui_ext_demo> launch() {
        const auto before = host().running_modules();
        EXPECT_EQ(host().app_run("ext-demo", nullptr), 0);
        std::shared_ptr<qm_gui_ext_demo> made;
        EXPECT_TRUE(eventually([&] {
            for (const auto& m : host().running_modules())
                if (std::find(before.begin(), before.end(), m) == before.end())
                    made = std::dynamic_pointer_cast<qm_gui_ext_demo>(m);
            return made != nullptr;
        }));
        if (made) {
            EXPECT_TRUE(d_.find(made->title + "/Inventory").has_value()) << made->title;
        }
        return made;
    }
    // Whether the window shows the item (a page's own item tells the page apart).
    bool shows(const std::string& query) {
        return eventually([&] { return d_.exists(query); }, 5s);
    }
    void close(const std::string& title) {
        const int before = host().app_run_cnt();
        ASSERT_TRUE(d_.click(title + "/#CLOSE"));
        ASSERT_TRUE(eventually([&] { return host().app_run_cnt() == before - 1; }));
    }
    // Replaces the text of an input field.
    bool retype(const std::string& field, const std::string& text) {
        return d_.click(field) && d_.press_key(ImGuiKey_A, ImGuiKeyModFlags_Ctrl) && d_.type_text(text);
    }
    // The gallery's state belongs to the GUI thread: tests read it there, between two frames.
    template <class T>
    T read_on_gui(const std::function<T()>& read) {
        T value{};
        EXPECT_TRUE(d_.run_between_frames([&] { value = read(); }));
        return value;
    }

    qm_ui_driver::ui_driver d_;
    qm_test::temp_dir scratch_{"qm_gallery_window"};
    std::filesystem::path home_;
    bool started_ = false;
};

// The page is one for every window: a change in one shows in the other, and a window opened
// later starts on it instead of the environment's page. Every page is shot.
TEST_F(gallery_window, page_is_shared_by_every_window_and_each_page_is_shot) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "node_editor");
    start();
    launch();
    EXPECT_TRUE(shows("ext-demo/##qm_node_1")) << "the start page from the environment";
    EXPECT_FALSE(d_.exists("ext-demo/Open file dialog###qm_gui_ext_open_file_dialog"));
    launch();
    EXPECT_TRUE(shows("ext-demo_1/##qm_node_1"));

    ASSERT_TRUE(d_.click("ext-demo_1/ImPlot3D"));
    EXPECT_TRUE(shows("ext-demo/Helix###qm_gui_ext_implot3d")) << "the other window follows";
    EXPECT_TRUE(d_.wait_gone("ext-demo/##qm_node_1"));
    launch();
    EXPECT_TRUE(shows("ext-demo_2/Helix###qm_gui_ext_implot3d")) << "a later window starts on the last page";

    qm_test::step_shots shots(shots_dir("gallery_pages"));
    for (int page = 0; page < qm_gui_ext_page_count; ++page) {
        ASSERT_TRUE(d_.click(std::string("ext-demo_2/") + qm_gui_ext_pages[page].label));
        ASSERT_TRUE(eventually(
            [&] {
                return read_on_gui<std::optional<int>>([] { return qm_gui_ext_state().gallery_page; }) ==
                       page;
            },
            3s));
        d_.wait_frames(3);
        shots(qm_gui_ext_pages[page].env_values[0]);
    }
}

// Cancelling keeps what was chosen before; confirming a file of a typed folder replaces it with
// the file's full path.
TEST_F(gallery_window, file_dialog_cancel_keeps_and_confirm_replaces_the_selection) {
    qm_test::temp_dir dir("qm_gallery_fd");
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "inner.md") << "inside\n";
    std::ofstream(dir / "notes.md") << "# notes\n";
    std::ofstream(dir / "données été.md") << "utf-8\n";
    std::ofstream(dir / "main.cpp") << "int main() {}\n";
    start();
    auto g = launch();
    ASSERT_NE(g, nullptr);

    ASSERT_TRUE(d_.click("Open file dialog###qm_gui_ext_open_file_dialog"));
    ASSERT_TRUE(retype("##qm_fd_path", dir.path().string()));
    ASSERT_TRUE(d_.press_key(ImGuiKey_Enter));
    ASSERT_TRUE(d_.find("main.cpp").has_value()) << "the typed folder is listed, by the first filter";
    ASSERT_TRUE(d_.find("sub/").has_value());
    EXPECT_FALSE(d_.exists("notes.md"));
    ASSERT_TRUE(d_.click("##qm_fd_filter"));
    ASSERT_TRUE(d_.click(".md"));
    ASSERT_TRUE(d_.find("notes.md").has_value());
    ASSERT_TRUE(d_.find("données été.md").has_value()) << "UTF-8 names as they are";
    ASSERT_TRUE(d_.wait_gone("main.cpp"));
    qm_test::step_shots shots(shots_dir("gallery_file_dialog"));
    d_.wait_frames(3);
    shots("listed");
    ASSERT_TRUE(d_.double_click("sub/"));
    ASSERT_TRUE(d_.find("inner.md").has_value()) << "a double-click opens the folder";
    ASSERT_TRUE(d_.click("Parent folder"));
    ASSERT_TRUE(d_.find("notes.md").has_value());
    ASSERT_TRUE(d_.click("Cancel"));
    ASSERT_TRUE(d_.wait_gone("notes.md"));
    EXPECT_TRUE(g->selected_path.empty()) << "cancel chose nothing";

    ASSERT_TRUE(d_.click("Open file dialog###qm_gui_ext_open_file_dialog"));
    ASSERT_TRUE(retype("##qm_fd_path", dir.path().string()));
    ASSERT_TRUE(d_.press_key(ImGuiKey_Enter));
    ASSERT_TRUE(d_.click("##qm_fd_filter"));
    ASSERT_TRUE(d_.click(".md"));
    ASSERT_TRUE(d_.double_click("notes.md"));
    ASSERT_TRUE(d_.wait_gone("notes.md"));
    const std::string chosen = (dir / "notes.md").string();
    EXPECT_TRUE(eventually([&] { return g->selected_path == chosen; }, 3s)) << g->selected_path;
    ASSERT_TRUE(
        d_.scroll_at("Open file dialog###qm_gui_ext_open_file_dialog", -10.0f));  // the "Selected:" line
    d_.wait_frames(2);
    shots("selected");

    ASSERT_TRUE(d_.click("Open file dialog###qm_gui_ext_open_file_dialog"));
    ASSERT_TRUE(d_.click("Cancel"));
    d_.wait_frames(3);
    EXPECT_EQ(g->selected_path, chosen) << "a later cancel keeps it";
}

// Typed code, the moved cube and the text outlive the window that changed them.
TEST_F(gallery_window, typed_code_survives_closing_and_reopening) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "text-editor");
    start();
    auto g = launch();
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(d_.click("qm_gui_ext_text_editor"));
    ASSERT_TRUE(d_.press_key(ImGuiKey_End, ImGuiKeyModFlags_Ctrl));
    ASSERT_TRUE(d_.type_text("int typed = 1;"));
    ASSERT_TRUE(d_.press_key(ImGuiKey_Enter));
    const auto text = [&] {
        return read_on_gui<std::string>([] { return qm_gui_ext_state().code_editor->text(); });
    };
    ASSERT_TRUE(eventually([&] { return text().find("};\nint typed = 1;\n") != std::string::npos; }, 3s))
        << text();
    close(g->title);
    launch();
    ASSERT_TRUE(d_.find("qm_gui_ext_text_editor").has_value());
    EXPECT_NE(text().find("int typed = 1;"), std::string::npos);
    EXPECT_TRUE(text().starts_with("#include <cstdint>\n"));
}

TEST_F(gallery_window, dragging_the_gizmo_x_axis_moves_only_x_and_the_cube_stays_moved) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "imguizmo");
    start();
    auto g = launch();
    ASSERT_NE(g, nullptr);
    const auto tip = d_.find("qm_gizmo_translate_x");
    ASSERT_TRUE(tip.has_value());
    const auto object = [&](int i) {
        return read_on_gui<float>([i] { return qm_gui_ext_state().gizmo_object[i]; });
    };
    ASSERT_TRUE(d_.drag("qm_gizmo_translate_x", ImVec2(tip->center().x + 60.0f, tip->center().y + 25.0f)));
    ASSERT_TRUE(eventually([&] { return object(12) > 0.2f; }, 3s)) << object(12);
    EXPECT_EQ(object(13), 0.0f);
    EXPECT_EQ(object(14), 0.0f);
    const float moved = object(12);

    close(g->title);
    launch();
    const auto again = d_.find("qm_gizmo_translate_x");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(object(12), moved);
    EXPECT_NEAR(again->center().x - tip->center().x, 60.0f, 3.0f)
        << "the handle is drawn where the cube went";
}

TEST_F(gallery_window, dragging_a_node_moves_it) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "node-editor");
    start();
    launch();
    const auto node = d_.find("##qm_node_1");
    ASSERT_TRUE(node.has_value());
    ASSERT_TRUE(d_.drag("##qm_node_1", ImVec2(node->center().x + 50.0f, node->center().y + 30.0f)));
    ASSERT_TRUE(eventually(
        [&] {
            const auto now = d_.try_find("##qm_node_1");
            return now && std::fabs(now->min.x - node->min.x - 50.0f) <= 1.0f &&
                   std::fabs(now->min.y - node->min.y - 30.0f) <= 1.0f;
        },
        3s));
    const auto other = d_.find("##qm_node_4");
    ASSERT_TRUE(other.has_value());
}

TEST_F(gallery_window, dragging_in_the_3d_plot_rotates_it) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "implot3d");
    start();
    launch();
    const auto plot = d_.find("Helix###qm_gui_ext_implot3d");
    ASSERT_TRUE(plot.has_value());
    const qm_plot3d::view before = qm_plot3d::get_view(plot->id);
    ASSERT_TRUE(d_.drag("Helix###qm_gui_ext_implot3d", ImVec2(plot->center().x + 80.0f, plot->center().y)));
    d_.wait_frames(2);
    const qm_plot3d::view after = qm_plot3d::get_view(plot->id);
    EXPECT_NEAR(after.yaw - before.yaw, 0.8f, 0.05f);
    EXPECT_NEAR(after.pitch, before.pitch, 0.02f);
}

// The Web page with a stand-in opener first on PATH: the default URL reaches it as the one
// argument; an ftp URL starts nothing.
TEST_F(gallery_window, web_page_opens_http_urls_and_refuses_others) {
    qm_test::temp_dir dir("qm_gallery_web");
    std::ofstream(dir / "xdg-open")
        << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
        << (dir / "args").string() << "\"\n";
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
    qm_os::set_environment("PATH", dir.path().string() + ":" + old_path);
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "web-page");
    start();
    launch();
    // The status belongs to the GUI thread: read it there.
    const auto status = [&] {
        std::string s;
        d_.run_between_frames([&] { s = qm_gui_ext_state().web_status; });
        return s;
    };
    EXPECT_EQ(status(), "Idle");
    ASSERT_TRUE(d_.click("Open in browser###qm_gui_ext_open_browser"));
    EXPECT_TRUE(eventually([&] { return status() == "Browser launch requested"; }, 5s)) << status();
    EXPECT_EQ(qm_test::read_text(dir / "args"), "1\nhttp://127.0.0.1:8080/\n");

    std::filesystem::remove(dir / "args");
    ASSERT_TRUE(retype("URL###qm_gui_ext_web_url", "ftp://127.0.0.1/"));
    ASSERT_TRUE(d_.click("Open in browser###qm_gui_ext_open_browser"));
    EXPECT_TRUE(eventually([&] { return status() == "Open failed or URL rejected"; }, 5s)) << status();
    d_.wait_frames(5);
    EXPECT_FALSE(std::filesystem::exists(dir / "args"));
    qm_os::set_environment("PATH", old_path);
}

// Real X keyboard input (xdotool through the X server and SDL) types into the focused code
// editor: text, Return and BackSpace, also faster than the frames.
TEST_F(gallery_window, real_keyboard_typing_reaches_the_code_editor) {
    qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", "text-editor");
    start();
    launch();
    ASSERT_TRUE(d_.click("qm_gui_ext_text_editor"));
    ASSERT_TRUE(d_.press_key(ImGuiKey_End, ImGuiKeyModFlags_Ctrl));
    d_.release_input();
    // Our window, found by process (other tests may have windows of the same name).
    std::string wid;
    const auto out = scratch_ / "xdotool.out";
    ASSERT_TRUE(eventually([&] {
        qm_os::spawn_options o;
        o.search_path = true;
        o.stdout_file = out;
        qm_os::run_process({"xdotool", "search", "--all", "--pid", std::to_string(qm_os::process_id()),
                            "--name", "^da_radi$"},
                           o);
        wid = qm_test::read_text(out);
        wid = wid.substr(0, wid.find('\n'));
        return !wid.empty();
    }));
    qm_os::spawn_options path;
    path.search_path = true;
    ASSERT_TRUE(qm_os::run_process({"xdotool", "windowactivate", "--sync", wid}, path).success());
    ASSERT_TRUE(qm_os::run_process({"xdotool", "type", "--delay", "30", "long x2;"}, path).success());
    // Faster than the frames: a key typed twice between two frames counts twice.
    ASSERT_TRUE(
        qm_os::run_process(
            {"xdotool", "key", "--delay", "10", "BackSpace", "BackSpace", "semicolon", "Return"}, path)
            .success());
    // The text is read once the GUI thread is done with the queued keys (each key changes once
    // a frame), not while it edits.
    ASSERT_TRUE(d_.wait_frames(40));
    const std::string text = read_on_gui<std::string>([] { return qm_gui_ext_state().code_editor->text(); });
    EXPECT_TRUE(text.ends_with("};\nlong x;\n")) << text;
}

}  // namespace
