// The gallery without a window: its start page from the environment, its registration, and
// the browser launch through a stand-in opener first on PATH that records its arguments.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "gallery_app.h"
#include "gallery_state.h"
#include "gallery_web.h"
#include "gui_host/module.h"
#include "headless_context.h"
#include "qm_gui/text_demo.h"
#include "qm_test/files.h"
#include "qm_os/environment.h"

namespace {

// Names must match exactly: hyphen and underscore spellings both work, but other case, a space at
// either end or a page number falls back to page 0, as do empty and unset values.
TEST(gallery_start_page, environment_values) {
    struct row {
        const char* value;  // null: unset
        int page;
    } rows[] = {
        {"inventory", 0},   {"markdown", 1},  {"text-editor", 2}, {"text_editor", 2}, {"node-editor", 3},
        {"node_editor", 3}, {"imguizmo", 4},  {"implot3d", 5},    {"web-page", 6},    {"web_page", 6},
        {"remote-ui", 7},   {"remote_ui", 7}, {"Node-Editor", 0}, {" imguizmo", 0},   {"imguizmo ", 0},
        {"IMPLOT3D", 0},    {"", 0},          {nullptr, 0},       {"7", 0},
    };
    for (const auto& r : rows) {
        if (r.value) qm_os::set_environment("QMDEV_GUI_EXT_DEMO_PAGE", r.value);
        else qm_os::unset_environment("QMDEV_GUI_EXT_DEMO_PAGE");
        EXPECT_EQ(read_gallery_page(), r.page) << (r.value ? r.value : "(unset)");
    }
    // The environment belongs to the whole process, so it is cleared for the tests that run after
    // this one.
    qm_os::unset_environment("QMDEV_GUI_EXT_DEMO_PAGE");
    const char* labels[] = {"Inventory", "Markdown", "Text editor", "Node editor",
                            "ImGuizmo",  "ImPlot3D", "Web page",    "Remote UI"};
    // The page numbers in the rows above are indexes into this table, so its order is fixed here.
    // A new page needs its label added, because the loop indexes labels up to the page count.
    for (int i = 0; i < qm_gui_ext_page_count; ++i) EXPECT_STREQ(qm_gui_ext_pages[i].label, labels[i]);
}

TEST(gallery_registration, common_category_several_instances_with_its_title) {
    qm_gallery_register_app();
    // The lookup finds the entry only after registration, and the assertion below stops the test
    // before a null entry is used.
    const gui_app_registry_entry* e = gui_app_find("ext-demo");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->define.category == nullptr || *e->define.category == '\0');
    EXPECT_FALSE(e->define.single_instance);
    // This compares addresses, not text: the entry must point at this very title object.
    EXPECT_EQ(e->define.title, &qm_gui_text_gallery_app_title);
    EXPECT_EQ(e->define.icon, nullptr);
    // The factory is called directly, so no host or window is needed. m keeps the module alive
    // while g only points into it.
    auto m = e->factory("ext-demo", "ext-demo_1", nullptr, 1.25f, 640, 480, qm_gui_lang_fr);
    auto* g = dynamic_cast<qm_gui_ext_demo*>(m.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->title, "ext-demo_1");
    EXPECT_EQ(g->scale, 1.25f);
    EXPECT_TRUE(g->window_open);
    EXPECT_TRUE(g->selected_path.empty());
}

// A stand-in opener first on PATH: writes its argument count and arguments, one a line, then
// exits with QM_STANDIN_EXIT or, with QM_STANDIN_HANG set, never ends.
class browser_launch : public ::testing::Test {
protected:
    void SetUp() override {
        old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        const auto script = dir_ / "xdg-open";
        // The arguments go to a .part file that is then renamed, so a reader that sees "args" sees
        // it complete. They are written before the hang or the exit, so both of those cases record
        // them too. The quoted "$@" keeps an argument with spaces on one line, and the count
        // exposes one that was split.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
                                 "\"$QM_STANDIN_OUT.part\"\n"
                                 "mv \"$QM_STANDIN_OUT.part\" \"$QM_STANDIN_OUT\"\n"
                                 "[ -n \"$QM_STANDIN_HANG\" ] && exec sleep 60\n"
                                 "exit \"${QM_STANDIN_EXIT:-0}\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The old PATH stays behind the scratch folder because the script itself needs mv and
        // sleep.
        qm_os::set_environment("PATH", dir_.path().string() + ":" + old_path_);
        qm_os::set_environment("QM_STANDIN_OUT", (dir_ / "args").string());
    }
    void TearDown() override {
        qm_os::set_environment("PATH", old_path_);
        qm_os::unset_environment("QM_STANDIN_OUT");
        qm_os::unset_environment("QM_STANDIN_EXIT");
        qm_os::unset_environment("QM_STANDIN_HANG");
        // TearDown runs before the members are destroyed, so the process has left the scratch
        // folder before dir_ goes away.
        std::filesystem::current_path(old_cwd_);
    }
    // Runs one launch to its end (or the limit) and returns what poll reported.
    std::optional<bool> launch(qm_gui_ext_browser_opener& opener, const std::string& url) {
        // Arguments left by an earlier launch would otherwise pass for this one's.
        std::filesystem::remove(dir_ / "args");
        if (!opener.open(url)) return std::nullopt;
        std::optional<bool> done;
        // The lambda stores the result from the same poll that ends the wait, so poll is not
        // called again after it has reported.
        EXPECT_TRUE(qm_test::eventually([&] { return (done = opener.poll()).has_value(); }));
        return done;
    }
    std::vector<std::string> recorded() {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "args");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    qm_test::temp_dir dir_{"qm_gallery_web"};
    std::string old_path_;
    std::filesystem::path old_cwd_;
};

TEST_F(browser_launch, only_http_and_https_prefixes_reach_the_opener_as_one_argument) {
    struct row {
        const char* url;
        bool passed;
    } rows[] = {
        {"http://127.0.0.1:8080/", true},
        {"https://example.test/a;b$(touch x)", true},
        {"https://x y 'z' \"w\" `id` | cat", true},
        {"HTTP://127.0.0.1/", false},
        {"Https://example.test/", false},
        {"ftp://example.test/", false},
        {" http://example.test/", false},
        {"http:/example.test/", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(qm_gui_ext_url_accepted(r.url), r.passed) << r.url;
        qm_gui_ext_browser_opener opener;
        const std::optional<bool> done = launch(opener, r.url);
        if (!r.passed) {
            // No value means that open refused the URL; a launch that ran and failed would give
            // false.
            EXPECT_FALSE(done.has_value()) << r.url;
            EXPECT_FALSE(std::filesystem::exists(dir_ / "args")) << "nothing started for " << r.url;
            continue;
        }
        EXPECT_EQ(done, std::optional<bool>(true)) << r.url;
        // The leading "1" is the script's argument count, so the URL with spaces was not split
        // into several arguments.
        EXPECT_EQ(recorded(), (std::vector<std::string>{"1", r.url}));
    }
    // Had a shell expanded the second row's $(touch x), the file would be in the working folder,
    // which is dir_.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x")) << "no shell ran the URL";
}

// Failure is reported in three ways: a nonzero exit status and a passed time limit come through
// poll, while an opener that cannot be found makes open itself return false.
TEST_F(browser_launch, a_failing_or_hanging_opener_reports_failure_without_waiting_for_it) {
    qm_gui_ext_browser_opener opener;
    qm_os::set_environment("QM_STANDIN_EXIT", "3");
    EXPECT_EQ(launch(opener, "https://example.test/"), std::optional<bool>(false));
    qm_os::unset_environment("QM_STANDIN_EXIT");

    qm_gui_ext_browser_opener short_limit(std::chrono::milliseconds(300));
    qm_os::set_environment("QM_STANDIN_HANG", "1");
    std::filesystem::remove(dir_ / "args");
    // open is called directly rather than through launch(), which would wait for the end and leave
    // no time to check the running state.
    ASSERT_TRUE(short_limit.open("https://example.test/"));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(short_limit.poll().has_value()) << "polling does not wait";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_FALSE(short_limit.open("https://example.test/again")) << "one launch at a time";
    std::optional<bool> done;
    ASSERT_TRUE(qm_test::eventually([&] { return (done = short_limit.poll()).has_value(); }));
    EXPECT_EQ(done, std::optional<bool>(false)) << "past the limit it failed";
    EXPECT_FALSE(short_limit.busy());

    // A missing opener fails at once.
    qm_os::set_environment("PATH", "/nonexistent");
    qm_gui_ext_browser_opener none;
    EXPECT_FALSE(none.open("https://example.test/"));
}

}  // namespace

namespace {

// The ImGuizmo page's drawing area keeps 220 pixels of height when the child's paddings leave
// less; the child's content then grows past its height.
TEST(gallery_imguizmo_page, drawing_area_is_never_under_220_pixels) {
    qm_imgui_headless_context(ImVec2(1000, 800));
    // Padding 8 leaves 260 - 16 = 244 pixels, above the minimum. Padding 80 would leave only 260 -
    // 160 = 100, so 220 applies.
    for (const float padding : {8.0f, 80.0f}) {
        ImGui::GetStyle().WindowPadding = ImVec2(8.0f, padding);
        float content = 0;
        ImGui::NewFrame();
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("page");
        qm_gui_ext_draw_imguizmo();
        // The child is found by part of its name, since ImGui builds a child window's full name
        // from its parent's. If none matches, content stays 0 and the check below fails.
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(win->Name).find("qm_gui_ext_imguizmo_child") != std::string_view::npos)
                content = win->DC.CursorMaxPos.y - win->DC.CursorStartPos.y;
        ImGui::End();
        ImGui::Render();
        EXPECT_FLOAT_EQ(content, std::max(260.0f - 2 * padding, 220.0f)) << "padding " << padding;
    }
    ImGui::DestroyContext();
}

}  // namespace
