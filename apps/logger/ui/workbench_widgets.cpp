// Navigation list, modal message, progress window and the toolbar's icon button.
#include "workbench_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "gui_ui/img_loader.h"
#include "gui_ui/widgets.h"
#include "qm_gui/text_logger.h"

namespace qm_logger {

// `selected` is an index into `items` and is written only on a click. An index outside the list
// highlights nothing.
void option_nav(const std::vector<nav_item>& items, int& selected, qm_gui_language language) {
    const float width = ImGui::GetWindowWidth() / 6.0f;
    if (ImGui::BeginChild("option_nav", ImVec2(width, 0), true)) {
        // One node identity in every language, so its open state survives a switch.
        const std::string title = std::string(qm_gui_tr(qm_gui_txt::options, language)) + "###options";
        if (ImGui::TreeNodeEx(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
            for (size_t i = 0; i < items.size(); ++i) {
                // The index is part of each item's ID, so two pages whose translated labels are
                // equal still react separately.
                ImGui::PushID(static_cast<int>(i));
                if (qm_gui_selectable(qm_gui_tr(*items[i].label, language),
                                      static_cast<int>(i) == selected)) {
                    selected = static_cast<int>(i);
                }
                ImGui::PopID();
            }
            ImGui::PopStyleVar();
            ImGui::TreePop();
        }
    }
    ImGui::EndChild();
}

// show only records a request, and the popup is opened here because OpenPopup and BeginPopupModal
// must see the same ID in the same window.
void message_popup::draw(const char* title, const char* button_label) {
    const std::string popup_id = std::string(title) + "##";
    if (open_request) {
        ImGui::OpenPopup(popup_id.c_str());
        // OpenPopup is a one-time call. Left set, the flag would open the message again after the
        // user closed it.
        open_request = false;
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x / 4.0f, 0), ImGuiCond_Always);
    // The height of 0 lets ImGui fit the window to its text, which takes a frame or more to
    // settle. The position is therefore forced while the count set by show runs from 4 down to 0,
    // and it counts only frames in which the popup is really drawn.
    if (centre_frames > 0) {
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (ImGui::BeginPopupModal(popup_id.c_str(), nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        if (centre_frames > 0) --centre_frames;
        qm_gui_title_bar(title, nullptr);
        ImGui::TextWrapped("%s", text.c_str());
        const float bw = vp->Size.x / 12.0f;
        ImGui::SetCursorPosX((ImGui::GetWindowWidth() - bw) / 2.0f);
        const bool clicked = qm_gui_main_button(button_label, ImVec2(bw, 0));
        ImGui::SetItemDefaultFocus();
        // The one button answers the keys a user expects of a message: Enter, Escape, and Space
        // (the button has the focus).
        const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
        // A popup that is just appearing ignores keys, so the key press that caused the message
        // does not dismiss it at once. Key repeat is off, so a key held down does not count
        // either.
        const bool keyed =
            ImGui::IsWindowFocused() && !ImGui::IsWindowAppearing() &&
            (key(ImGuiKey_Enter) || key(ImGuiKey_KeyPadEnter) || key(ImGuiKey_Escape) || key(ImGuiKey_Space));
        if (clicked || keyed) ImGui::CloseCurrentPopup();
        // Unlike End and EndChild, EndPopup may be called only when the matching begin returned
        // true.
        ImGui::EndPopup();
    }
}

// The close box and the button both just clear `open`. The window stops nothing itself; its owner
// has to notice the cleared flag, as service_device_calls does.
void progress_window::draw(const char* title, const char* button_label) {
    if (!open) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(vp->Size.x / 4.0f, 0), ImGuiCond_Always);
    if (centre_request) {
        ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        // Centred once per request, after which the user can move the window.
        centre_request = false;
    }
    bool still_open = true;
    const std::string name = std::string(title) + "##progress";
    if (ImGui::Begin(name.c_str(), &still_open,
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted(text.c_str());
        // Grey while nothing has been reported yet, green as soon as the fraction is above 0.
        const ImVec4 fill =
            fraction <= 0.0f ? ImVec4(0.451f, 0.4588f, 0.4667f, 1) : ImVec4(0.3216f, 0.7176f, 0.498f, 1);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, fill);
        ImGui::ProgressBar(fraction, ImVec2(vp->Size.x / 4.5f, vp->Size.y / 20.0f));
        ImGui::PopStyleColor();
        if (qm_gui_blue_button(button_label)) still_open = false;
    }
    ImGui::End();
    if (!still_open) open = false;
}

// With an icon side of 50, text 40.3 wide and 16 high, and padding of 8 by 4, the button is 50 +
// 16 + 41 + 16 = 123 wide and 58 high. The label then starts at x = 74 and y = 21 inside it. The
// label also supplies the ID, so it must be unique within the window.
bool image_button(const char* label, qm_gui_img_loader& icon, float icon_side, bool selected) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return false;
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiID id = window->GetID(label);
    const ImVec2 text_size = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 size(icon_side + 16.0f + std::ceil(text_size.x) + 2.0f * style.FramePadding.x,
                      icon_side + 2.0f * style.FramePadding.y);
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    ImGui::ItemSize(size, style.FramePadding.y);
    // ItemSize has already advanced the layout, so a clipped button still takes up its place in
    // the row.
    if (!ImGui::ItemAdd(bb, id)) return false;
    ImGuiContext& g = *GImGui;
    IMGUI_TEST_ENGINE_ITEM_INFO(id, label, g.LastItemData.StatusFlags);
    (void)g;

    bool hovered = false;
    bool held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);

    ImVec4 bg(0, 0, 0, 0);
    if (hovered && held) {
        bg = ImVec4(0.451f, 0.4588f, 0.4667f, 1);
    } else if (hovered) {
        bg = ImVec4(0.7059f, 0.7137f, 0.7216f, 1);
    }
    ImDrawList* dl = window->DrawList;
    if (bg.w > 0.0f) dl->AddRectFilled(bb.Min, bb.Max, ImGui::GetColorU32(bg), style.FrameRounding);

    const ImVec2 icon_min(pos.x + style.FramePadding.x, pos.y + style.FramePadding.y);
    // Without a texture the icon's space stays blank and the label keeps its position.
    if (ImTextureID tex = icon.texture()) {
        // Untinted, but faded with the rest of a disabled item.
        dl->AddImage(tex, icon_min, ImVec2(icon_min.x + icon_side, icon_min.y + icon_side), ImVec2(0, 0),
                     ImVec2(1, 1), ImGui::GetColorU32(ImVec4(1, 1, 1, 1)));
    }
    const ImVec4 text_col =
        selected ? ImVec4(0.2235f, 0.498f, 0.9098f, 1) : ImVec4(0.2392f, 0.2392f, 0.2392f, 1);
    const ImVec2 text_pos(icon_min.x + icon_side + 16.0f, pos.y + (size.y - text_size.y) / 2.0f);
    // The drawn text ends at a "##" suffix, matching the width CalcTextSize measured with its hide
    // flag set.
    dl->AddText(text_pos, ImGui::GetColorU32(text_col), label, ImGui::FindRenderedTextEnd(label));
    return pressed;
}

}  // namespace qm_logger
