// Press rules, sizes and value handling of our own widgets, driven with a scripted mouse.
#include <gtest/gtest.h>

#include "gui_ui/app_window.h"
#include "gui_ui/img_loader.h"
#include "gui_ui/widgets.h"
#include "ui_fixture.h"

namespace {

// Draws the widgets one frame at a time with a scripted mouse, then checks what they returned,
// what they wrote to the caller's variables, or the rectangle of the item they left behind. A
// move, press or release is seen by the frame run after it, so the order of these calls is part of
// what is tested. Geometry is read after the widget call and compared with sizes worked out from
// the current style and font. The app window checks at the end compare plain rectangles instead.
struct title_bar_test : ::testing::Test, ui_fixture {};

TEST_F(title_bar_test, close_area_acts_on_press_not_release) {
    bool open = true;
    // The close area is the 69 x 32 strip at the window's top-right corner.
    move(ImVec2(600 - 30, 16));
    frame([&] { qm_gui_title_bar("t", &open); });
    EXPECT_TRUE(open);
    press();
    frame([&] { qm_gui_title_bar("t", &open); });
    EXPECT_FALSE(open) << "cleared on the press";
    // Set back to true so that a bar which also acted on the release would clear it again and be
    // caught.
    open = true;
    release();
    frame([&] { qm_gui_title_bar("t", &open); });
    EXPECT_TRUE(open) << "the release does not press again";
}

TEST_F(title_bar_test, without_open_flag_there_is_no_close_item_and_content_starts_below) {
    float y_after = 0, y_before = 0;
    frame([&] {
        y_before = ImGui::GetCursorPosY();
        qm_gui_title_bar("t", nullptr);
        y_after = ImGui::GetCursorPosY();
    });
    EXPECT_FALSE(has_label("##mivor_close"));
    // The cursor must advance by exactly the bar's height: an item spacing added below the bar
    // would make the difference larger than 32.
    EXPECT_FLOAT_EQ(y_after - y_before, 32.0f);

    bool open = true;
    frame([&] { qm_gui_title_bar("t", &open); });
    EXPECT_TRUE(has_label("##mivor_close"));
}

using button_fn = bool (*)(const char*, const ImVec2&, qm_gui_button_icons*);

// One row per button variant; the shared function signature lets the same tests run on each of
// them. The name ends up in the test name, so it must be unique and hold just letters, digits and
// underscores.
struct button_case {
    const char* name;
    button_fn fn;
};

class button_test : public ::testing::TestWithParam<button_case>, public ui_fixture {};

TEST_P(button_test, pressed_on_release_inside_with_default_size) {
    const button_fn fn = GetParam().fn;
    ImVec2 min, max;
    frame([&] {
        // A size of zero on both axes asks for the default size, which is measured here and reused
        // below as the click target.
        fn("Label", ImVec2(0, 0), nullptr);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 text = ImGui::CalcTextSize("Label");
    // The text width is rounded up to a whole pixel before the padding is added on both sides,
    // while the height is not rounded. A text 34.2 wide with a padding of 4 gives 35 + 8 = 43.
    EXPECT_FLOAT_EQ(max.x - min.x, std::ceil(text.x) + 2 * st.FramePadding.x);
    EXPECT_FLOAT_EQ(max.y - min.y, text.y + 2 * st.FramePadding.y);

    const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
    // The same label in every frame keeps the same ImGui id, which is what ties the press in one
    // frame to the release in a later one.
    EXPECT_EQ(click(centre, [&] { return fn("Label", ImVec2(0, 0), nullptr); }), 4)
        << "only the release frame";

    // Pressed inside, released outside: no press.
    move(centre);
    frame([&] { fn("Label", ImVec2(0, 0), nullptr); });
    press();
    frame([&] { fn("Label", ImVec2(0, 0), nullptr); });
    move(ImVec2(590, 490));
    bool pressed = false;
    // Results are gathered with |= over the drag-out frame and the release frame, so a press
    // reported in either one fails the test.
    frame([&] { pressed |= fn("Label", ImVec2(0, 0), nullptr); });
    release();
    frame([&] { pressed |= fn("Label", ImVec2(0, 0), nullptr); });
    EXPECT_FALSE(pressed);
}

TEST_P(button_test, icon_set_with_only_normal_image_shares_it_and_widens_the_button) {
    const button_fn fn = GetParam().fn;
    qm_gui_button_icons icons;
    icons.normal = std::make_shared<qm_gui_img_loader>();
    float plain_w = 0, icon_w = 0;
    frame([&] {
        fn("Label", ImVec2(0, 0), nullptr);
        plain_w = ImGui::GetItemRectSize().x;
        // Text after ## is part of the id but is not shown, so both buttons have the same visible
        // label and their widths differ by the icon alone.
        fn("Label##icon", ImVec2(0, 0), &icons);
        icon_w = ImGui::GetItemRectSize().x;
    });
    // The button fills the empty slots in the caller's struct. Comparing the shared pointers
    // proves that the same loader is reused, not a second one created.
    EXPECT_EQ(icons.hovered, icons.normal);
    EXPECT_EQ(icons.active, icons.normal);
    EXPECT_EQ(icons.disabled, icons.normal);
    // The icon is a square as high as the text, followed by one inner spacing: with a text height
    // of 13 and a spacing of 4 the button grows by 17.
    EXPECT_FLOAT_EQ(icon_w - plain_w, ImGui::CalcTextSize("Label").y + ImGui::GetStyle().ItemInnerSpacing.x);
}

// Inside a disabled block the whole button, face and label, fades with the style's alpha.
TEST_P(button_test, disabled_button_is_drawn_faded) {
    const button_fn fn = GetParam().fn;
    // Draws one frame and returns the highest alpha among the vertices inside the button. Taking
    // the maximum means that a single part left at full strength, such as the label, is enough to
    // fail the faded case.
    auto max_alpha_in_button = [&](bool disabled) {
        ImRect r;
        frame([&] {
            ImGui::BeginDisabled(disabled);
            fn("Label", ImVec2(120, 40), nullptr);
            ImGui::EndDisabled();
            // EndDisabled adds no item, so the last item is still the button.
            r = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
        unsigned alpha = 0;
        // The draw data stays valid from the end of this frame until the next one begins, so it
        // has to be read before another frame call.
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int l = 0; l < dd->CmdListsCount; ++l)
            for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
                if (r.Contains(v.pos)) alpha = std::max(alpha, (v.col >> IM_COL32_A_SHIFT) & 0xFFu);
        return alpha;
    };
    EXPECT_EQ(max_alpha_in_button(false), 255u);
    // The extra 1 allows for rounding when alpha is turned into a byte. A DisabledAlpha of 0.6
    // gives a limit of 153 + 1 = 154, far below the 255 of the enabled button.
    EXPECT_LE(max_alpha_in_button(true),
              static_cast<unsigned>(ImGui::GetStyle().DisabledAlpha * 255.0f + 1.0f));
}

// Runs every button_test case once per variant; the last argument takes the readable name from the
// row, giving names that end in /main or /red_table instead of an index.
INSTANTIATE_TEST_SUITE_P(all, button_test,
                         ::testing::Values(button_case{"main", &qm_gui_main_button},
                                           button_case{"blue", &qm_gui_blue_button},
                                           button_case{"red", &qm_gui_red_button},
                                           button_case{"blue_table", &qm_gui_blue_table_button},
                                           button_case{"red_table", &qm_gui_red_table_button}),
                         [](const auto& info) { return std::string(info.param.name); });

struct checkbox_test : ::testing::Test, ui_fixture {};

TEST_F(checkbox_test, release_inverts_and_reports_with_label_included_in_the_hit_area) {
    bool v = false;
    ImVec2 min, max;
    frame([&] {
        qm_gui_checkbox("Check me", &v);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    const ImGuiStyle& st = ImGui::GetStyle();
    // The box is a square with the side of a framed line: a font size of 13 with a vertical
    // padding of 3 gives 19.
    const float s = ImGui::GetFontSize() + 2 * st.FramePadding.y;
    EXPECT_FLOAT_EQ(max.x - min.x, s + st.ItemInnerSpacing.x + ImGui::CalcTextSize("Check me").x);

    // Clicking on the label toggles too.
    const ImVec2 on_label(max.x - 3, (min.y + max.y) / 2);
    EXPECT_EQ(click(on_label, [&] { return qm_gui_checkbox("Check me", &v); }), 4);
    EXPECT_TRUE(v);
    // The second click starts from true, which shows that the value is inverted and not just set.
    EXPECT_EQ(click(on_label, [&] { return qm_gui_checkbox("Check me", &v); }), 4);
    EXPECT_FALSE(v);
}

struct combo_test : ::testing::Test, ui_fixture {
    // Opens the combo with a click, then clicks the popup item with the given label. True
    // when the combo reported a change on any frame of that second click.
    bool choose(int* current, const char* const* items, int count, const char* label) {
        // All frames go through this one call, with the same id and arguments, so the popup opened
        // by the first click still belongs to the combo in later frames.
        auto combo = [&] { return qm_gui_combo("##c", current, items, count, 200); };
        ImRect frame_rect;
        frame([&] {
            combo();
            frame_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
        click(frame_rect.GetCenter(), combo);
        frame([&] { combo(); });  // the popup's first frame only measures itself
        frame([&] { combo(); });
        ImRect item;
        if (!rect_of(label, &item)) {
            // The failure is recorded here because a plain false would look like a correct result
            // to the caller that expects no change.
            ADD_FAILURE() << "no popup item " << label;
            return false;
        }
        bool changed = false;
        click(item.GetCenter(), [&] {
            const bool r = combo();
            // The change may be reported in one frame and be gone in the next, so it is collected
            // across the whole click, while click still gets each frame's own result.
            changed |= r;
            return r;
        });
        return changed;
    }
};

TEST_F(combo_test, out_of_range_index_counts_as_first_and_is_written_back_without_change) {
    const char* items[] = {"alpha", "beta", "gamma"};
    int current = 7;
    // Starts as true so that the later check can't pass on the initial value.
    bool changed = true;
    frame([&] { changed = qm_gui_combo("##c", &current, items, 3, 200); });
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(changed);
    current = -2;
    frame([&] { changed = qm_gui_combo("##c", &current, items, 3, 200); });
    EXPECT_EQ(current, 0);
    EXPECT_FALSE(changed);
}

TEST_F(combo_test, choosing_another_item_reports_a_change_and_the_same_item_does_not) {
    // The count includes the null entry, so index 2 is a valid choice and not an out-of-range one.
    const char* items[] = {"alpha", "beta", nullptr};
    int current = 0;
    EXPECT_TRUE(choose(&current, items, 3, "beta"));
    EXPECT_EQ(current, 1);

    EXPECT_FALSE(choose(&current, items, 3, "beta"));
    EXPECT_EQ(current, 1);

    // The null entry is listed as "*Unknown item*" and can be chosen.
    EXPECT_TRUE(choose(&current, items, 3, "*Unknown item*"));
    EXPECT_EQ(current, 2);
}

struct collapsing_test : ::testing::Test, ui_fixture {};

TEST_F(collapsing_test, header_toggles_on_release_and_area_follows_its_content_height) {
    bool open = false;
    ImVec2 centre;
    frame([&] {
        open = qm_gui_collapsing_header("Section");
        centre = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax()) * 0.5f;
    });
    EXPECT_FALSE(open);
    // The click lands 100 pixels right of the centre, so the header has to react beyond its arrow
    // and text.
    const int seen = click(centre + ImVec2(100, 0), [&] { return qm_gui_collapsing_header("Section"); });
    EXPECT_EQ(seen, 4) << "open from the release frame on";

    float header_bottom = 0, area_top = 0, area_h = 0;
    // A child sized by its content learns the height by laying it out, so the size needs a few
    // frames to settle; the values of the last frame are the ones checked.
    for (int i = 0; i < 3; ++i)
        frame([&] {
            qm_gui_collapsing_header("Section");
            header_bottom = ImGui::GetItemRectMax().y;
            if (qm_gui_collapsing_area("area")) ImGui::Dummy(ImVec2(50, 120));
            // Until EndChild the current window is the area's child, so its position and size have
            // to be read before that call.
            ImGuiWindow* child = ImGui::GetCurrentWindow();
            area_top = child->Pos.y;
            area_h = child->Size.y;
            // EndChild and PopID run whether or not the area returned true, and in this order, to
            // close what the area call opened. Leaving either out would unbalance ImGui's window
            // or id stack.
            ImGui::EndChild();
            ImGui::PopID();
        });
    EXPECT_FLOAT_EQ(area_top, header_bottom) << "the area touches the header";
    EXPECT_GE(area_h, 120.0f);
    // Allows one item spacing above and one below the content plus a pixel: with a spacing of 4
    // the area may be at most 129 high.
    EXPECT_LE(area_h, 120.0f + 2 * ImGui::GetStyle().ItemSpacing.y + 1.0f);
}

// A section scrolled partly out of its window paints nothing outside the window's clip: the
// area's frame would otherwise cover whatever lies above the window (the toolbar).
TEST_F(collapsing_test, area_scrolled_partly_out_of_view_stays_inside_the_parent_clip) {
    ImRect parent_clip;
    std::vector<ImVec4> area_clips;
    auto body = [&] {
        ImGui::BeginChild("scroller", ImVec2(300, 200), false);
        parent_clip = ImGui::GetCurrentWindow()->ClipRect;
        // The filler and the 400 high content give well over 550 pixels in a 200 pixel view, so
        // the scroll position of 300 can be reached and lies past the header.
        ImGui::Dummy(ImVec2(10, 150));
        qm_gui_collapsing_header("Section", ImGuiTreeNodeFlags_DefaultOpen);
        if (qm_gui_collapsing_area("area")) ImGui::Dummy(ImVec2(50, 400));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        area_clips.clear();
        // Commands without elements paint nothing, so their clip rectangles don't matter.
        for (const ImDrawCmd& c : dl->CmdBuffer)
            if (c.ElemCount > 0) area_clips.push_back(c.ClipRect);
        ImGui::EndChild();
        ImGui::PopID();
        // A new scroll position takes effect in a following frame, which is why the body runs
        // several times and the list is cleared in each run.
        ImGui::SetScrollY(300.0f);  // the header and the area's top are above the view
        ImGui::EndChild();
    };
    for (int i = 0; i < 4; ++i) frame(body);
    // With no clips the loop below would pass without having checked anything.
    ASSERT_FALSE(area_clips.empty());
    for (const ImVec4& c : area_clips) {
        // In a clip rectangle x and y hold the top-left corner, z and w the bottom-right one.
        EXPECT_GE(c.y, parent_clip.Min.y) << "painted above the scrolled window";
        EXPECT_LE(c.w, parent_clip.Max.y);
    }
}

}  // namespace

namespace {

qm_gui_rect rect(float x, float y, float w, float h) { return {ImVec2(x, y), ImVec2(x + w, y + h)}; }

// An app window follows the OS window's client area: it fills it first, keeps filling it when
// it did, and is otherwise kept inside with its own size where that fits.
TEST(app_window_fit, follows_the_client_area) {
    const qm_gui_rect small = rect(0, 40, 1280, 760), big = rect(0, 40, 1920, 1000);
    // old_area is the client area before the change; a window equal to it counts as filling and
    // takes the new area. Otherwise size is kept if it fits and position is clamped: the 400 wide
    // window at 1500 moves to 1280 - 400 = 880, and from 700 to 800 - 300 = 500.
    const struct {
        const char* name;
        bool placed;
        qm_gui_rect old_area, area, window, expect;
    } rows[] = {
        {"first placement fills", false, {}, small, {}, small},
        {"filling window follows a maximise", true, small, big, small, big},
        {"filling window follows a restore", true, big, small, big, small},
        {"smaller window stays put", true, small, big, rect(100, 100, 400, 300), rect(100, 100, 400, 300)},
        {"window past the new edge moves in", true, big, small, rect(1500, 700, 400, 300),
         rect(880, 500, 400, 300)},
        {"window larger than the area shrinks", true, big, small, rect(0, 40, 1900, 900),
         rect(0, 40, 1280, 760)},
        {"dragged over the launcher's buttons", true, small, small, rect(800, 0, 400, 300),
         rect(800, 40, 400, 300)},
        {"dragged off the left", true, small, small, rect(-300, 100, 400, 300), rect(0, 100, 400, 300)},
    };
    for (const auto& r : rows) {
        const qm_gui_rect got = qm_gui_fit_app_rect(r.placed, r.old_area, r.area, r.window);
        EXPECT_TRUE(got == r.expect) << r.name << ": " << got.min.x << "," << got.min.y << " " << got.max.x
                                     << "," << got.max.y;
    }
}

// Below the launcher's window buttons unless the app runs alone.
TEST(app_window_fit, area_starts_below_the_launcher_buttons) {
    ui_fixture fx;
    fx.frame([] {
        // The buttons end at y = 36, which becomes the top of the shared area; an app running
        // alone ignores them and starts at 0.
        qm_gui_set_launcher_buttons({ImVec2(1400, 0), ImVec2(1600, 36)});
        const qm_gui_rect shared = qm_gui_app_area(false), alone = qm_gui_app_area(true);
        EXPECT_FLOAT_EQ(shared.min.y, 36.0f);
        EXPECT_FLOAT_EQ(shared.max.y, 1000.0f);
        EXPECT_FLOAT_EQ(alone.min.y, 0.0f);
        // Clears the rectangle so that it doesn't carry over into later tests.
        qm_gui_set_launcher_buttons({});
    });
}

}  // namespace
