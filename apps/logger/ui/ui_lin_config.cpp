// The LIN panel: channel count and per channel the bit rate, protocol and two option bits.
#include <imgui.h>

#include <string>

#include "channel_page.h"
#include "channel_panels.h"
#include "qm_gui/text_logger.h"
#include "qm_os/sleep.h"
#include "gui_ui/widgets.h"
#include "logger_module.h"
#include "panel_combos.h"
#include "panels.h"
#include "qmdev_base.h"

namespace qm_logger {

namespace {

// Edits the LIN channel list held in the shared session. Each frame draw() shows the navigation
// and draw_config_view(), which first applies a changed channel count and then calls
// draw_channel() for each channel. The combos and checkboxes write straight into the session's
// channel entry, and the Apply button passes that entry to the device library. An entry's position
// in this array is the protocol number handed to lin_options_with_protocol(), so the order
// matters.
const char* const k_lin_protocols[] = {"LIN_PROTOCOL_13", "LIN_PROTOCOL_20", "LIN_PROTOCOL_21",
                                       "LIN_PROTOCOL_J2602"};

// Checkbox on one bit of the options byte; the other bits stay as they are.
void option_bit(const char* label, uint8_t& options, uint8_t bit) {
    // The box is rebuilt from the byte on each frame, and the byte is written only when the
    // checkbox reports a change.
    bool on = (options & bit) != 0;
    if (qm_gui_checkbox(label, &on)) options = lin_options_with_bit(options, bit, on);
}

}  // namespace

// The two rate lists run in parallel: a label's position picks the bit rate, so position 2 shows
// "10.417" and stands for 10417. Add or remove entries in both.
ui_lin_config::ui_lin_config(std::shared_ptr<logger_session> session)
    : api(std::move(session)),
      nav{{"config", &qm_gui_txt::config}},
      rates{4800, 9600, 10417, 19200, 20000},
      rate_labels{"4.8", "9.6", "10.417", "19.2", "20.0"} {}

void ui_lin_config::draw() {
    option_nav(nav, nav_selected, logger_language(api ? api->module : nullptr));
    ImGui::SameLine();
    if (selected_key(nav, nav_selected) == "config") {
        draw_config_view(logger_language(api ? api->module : nullptr));
    }
}

void ui_lin_config::draw_config_view(qm_gui_language lang) {
    // The session test comes after BeginChild(), so the child is begun even without a session and
    // the EndChild() below always has its partner.
    if (ImGui::BeginChild("LinChannelConfig", ImVec2(0, 0), true) && api) {
        const float page_width = ImGui::GetWindowWidth();
        const int64_t count = channel_count_row("##LinChannelCount", api->lin_channels.size(),
                                                api->lin_channel_count, page_width, lang, expand_request);
        // A negative count means there is nothing to change. The rebuild runs before the loop,
        // which then reads the new size.
        if (count >= 0) rebuild_lin_channels(api->lin_channels, static_cast<uint16_t>(count));

        for (size_t i = 0; i < api->lin_channels.size(); ++i) {
            // The channels use the same widget labels, such as "##LinBaudRate"; the index on the
            // ID stack keeps them apart.
            ImGui::PushID(static_cast<int>(i));
            draw_channel(api->lin_channels[i], static_cast<int>(i), page_width, lang);
            ImGui::PopID();
        }
    }
    // Cleared once the channels have seen it, so an expand or collapse request acts for one frame.
    expand_request = 0;
    ImGui::EndChild();
}

void ui_lin_config::draw_channel(lin_channel_config& c, int index, float page_width, qm_gui_language lang) {
    // The EndChild() and PopID() at the end of this method close what channel_header() leaves open
    // when it returns true; the early return must skip them.
    if (!channel_header(index, expand_request, lang)) return;

    const float combo_width = page_width / 5.0f;
    if (qm_gui_collapsing_area("##LinConfigArea")) {
        const std::string table_id = "LinConfigTable##" + std::to_string(index);
        if (begin_parameter_table(table_id.c_str(), page_width, lang)) {
            row_label(qm_gui_tr(qm_gui_txt::baud_rate, lang));
            const int rate =
                pick_combo("##LinBaudRate", rate_index(rates, c.bitrate), rate_labels, combo_width);
            // The combo works in list positions, and a negative result leaves the bit rate alone.
            if (rate >= 0) c.bitrate = rates[static_cast<size_t>(rate)];

            row_label(qm_gui_tr(qm_gui_txt::protocol, lang));
            const int protocol =
                pick_combo("##LinProtocol", lin_shown_protocol(c.options), k_lin_protocols, 4, combo_width);
            // Protocol and option bits share one byte, so the new value is built from the current
            // one.
            if (protocol >= 0)
                c.options = lin_options_with_protocol(c.options, static_cast<uint8_t>(protocol));

            row_label(qm_gui_tr(qm_gui_txt::listen_only_own_ids, lang));
            option_bit("##LinListenIds", c.options, lin_options_listen_assigned_only);
            row_label(qm_gui_tr(qm_gui_txt::hold_low_in_stop_mode, lang));
            option_bit("##LinLowLevel", c.options, lin_options_hold_low_in_stop);
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(12, 12));
        const bool open = api->opened && api->handle != 0;
        ImGui::BeginDisabled(!open);
        // Edits above change only the session's entry; this click sends the whole entry, and needs
        // an open device.
        if (qm_gui_blue_table_button(qm_gui_tr(qm_gui_txt::apply, lang)) && open) {
            qmdev_api_lin_config(api->handle, &c);
            qm_os::sleep_for_ms(100);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        // Outside the disabled block, so defaults can be restored with the device closed. They
        // reach the device only through Apply.
        if (qm_gui_blue_table_button(qm_gui_tr(qm_gui_txt::default_, lang))) {
            c = default_lin_channel_config(static_cast<uint8_t>(index));
        }
        ImGui::Dummy(ImVec2(12, 12));
    }
    ImGui::EndChild();
    ImGui::PopID();
}

}  // namespace qm_logger
