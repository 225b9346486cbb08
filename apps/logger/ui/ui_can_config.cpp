// The CAN/CAN FD panel: channel count, one table per channel, the sampling-point and
// recording-filter dialogs, Apply and Default.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "channel_page.h"
#include "channel_panels.h"
#include "qm_gui/text_logger.h"
#include "qm_os/sleep.h"
#include "gui_ui/widgets.h"
#include "panel_combos.h"
#include "panels.h"
#include "qmdev_base.h"

namespace qm_logger {

namespace {

// The position is the stored controller_type value. Type 0 hides the data bit rate row.
const char* const k_controller_types[] = {"CAN", "ISO CAN FD", "Non-ISO CAN FD"};

// Hexadecimal u32 field: at most eight hex digits, so every text fits the value.
void hex_u32_field(const char* label, uint32_t& value, float width) {
    // Eight digits and the terminating zero. The size is also passed to InputText, which limits
    // typing to the same length.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%X", value);
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputText(label, buf, sizeof buf,
                         ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase)) {
        // An emptied field reads as 0.
        value = static_cast<uint32_t>(std::strtoul(buf, nullptr, 16));
    }
}

// Has to be called between the popup's Begin and End, because CloseCurrentPopup acts on the popup
// being drawn. In a 400-wide window a 90-wide button starts at (400 - 90) / 2 = 155.
void centred_ok(const char* label) {
    const float bw = ImGui::GetContentRegionAvail().x / 4.0f;
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - bw) / 2.0f);
    if (qm_gui_main_button(label, ImVec2(bw, 40.0f))) ImGui::CloseCurrentPopup();
}

constexpr ImGuiWindowFlags k_popup_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;

}  // namespace

// Each rate list runs parallel to its label list, and a picked label's index is used directly on
// the rates. A new rate must go into both at the same position.
ui_can_config::ui_can_config(std::shared_ptr<logger_session> session)
    : api(std::move(session)),
      nav{{"config", &qm_gui_txt::config}},
      arbitration_rates{125000, 250000, 500000, 1000000, 2000000, 4000000, 5000000, 8000000},
      arbitration_labels{"125 kbps",  "250 kbps",  "500 kbps",  "1000 kbps",
                         "2000 kbps", "4000 kbps", "5000 kbps", "8000 kbps"},
      data_rates{1000000, 2000000, 4000000, 5000000, 8000000},
      data_labels{"1000 kbps", "2000 kbps", "4000 kbps", "5000 kbps", "8000 kbps"} {
    // Element i - 1 holds the text of i, the layout number_text expects. Preparing the texts once
    // saves formatting them in each frame; larger numbers are formatted when needed.
    number_texts.reserve(1000);
    for (int i = 1; i <= 1000; ++i) number_texts.push_back(std::to_string(i));
}

void ui_can_config::draw(qm_gui_language language) {
    option_nav(nav, nav_selected, language);
    ImGui::SameLine();
    if (selected_key(nav, nav_selected) == "config") draw_config_view(language);
}

void ui_can_config::draw_config_view(qm_gui_language lang) {
    // The session is tested after BeginChild has run, so a null session still reaches the matching
    // EndChild and simply shows an empty panel.
    if (ImGui::BeginChild("CanChannelConfig", ImVec2(0, 0), true) && api) {
        const float page_width = ImGui::GetWindowWidth();
        const int64_t count = channel_count_row("##CanChannelCount", api->can_channels.size(),
                                                api->can_channel_count, page_width, lang, expand_request);
        // Any pick, the current count too, starts over from default records.
        if (count >= 0) rebuild_can_channels(api->can_channels, static_cast<uint16_t>(count));

        // Runs after a possible rebuild, so the references handed to draw_channel belong to the
        // new records.
        for (size_t i = 0; i < api->can_channels.size(); ++i) {
            // The channels use the same widget labels; the index keeps their IDs, and so their
            // popups, separate.
            ImGui::PushID(static_cast<int>(i));
            draw_channel(api->can_channels[i], static_cast<int>(i), page_width, lang);
            ImGui::PopID();
        }
    }
    // Cleared once the channel count row and all channel headers have had their chance to see it,
    // so a request lasts one frame.
    expand_request = 0;
    ImGui::EndChild();
}

void ui_can_config::draw_channel(can_channel_config& c, int index, float page_width, qm_gui_language lang) {
    // After a true result control must reach the EndChild and PopID at the bottom of this method,
    // so an early return further down would unbalance ImGui's stacks.
    if (!channel_header(index, expand_request, lang)) return;

    const float combo_width = page_width / 5.0f;
    if (qm_gui_collapsing_area("##CanConfigArea")) {
        const std::string table_id = "CanConfigTable##" + std::to_string(index);
        if (begin_parameter_table(table_id.c_str(), page_width, lang)) {
            row_label(qm_gui_tr(qm_gui_txt::controller_type, lang));
            // pick_combo returns -1 in frames without a pick, so the record is written on a real
            // choice alone. The same pattern serves the other combos here.
            const int type =
                pick_combo("##FControllerType", c.controller_type, k_controller_types, 3, combo_width);
            if (type >= 0) c.controller_type = static_cast<uint8_t>(type);

            row_label(qm_gui_tr(qm_gui_txt::arbitration_field_baud_rate, lang));
            const int arb =
                pick_combo("##ArbitrationFieldBaudRate", rate_index(arbitration_rates, c.arbitration_bitrate),
                           arbitration_labels, combo_width);
            // Picking the rate already shown also calls timing_from_rate, which matters when the
            // stored rate is not in the list and the first entry stands in for it.
            if (arb >= 0)
                timing_from_rate(c, can_phase::arbitration, arbitration_rates[static_cast<size_t>(arb)]);

            // For plain CAN the row is left out, but the record keeps its data rate and timing for
            // a later switch to CAN FD.
            if (c.controller_type != 0) {
                row_label(qm_gui_tr(qm_gui_txt::data_field_baud_rate, lang));
                const int dat = pick_combo("##DataFieldBaudRate", rate_index(data_rates, c.data_bitrate),
                                           data_labels, combo_width);
                if (dat >= 0) timing_from_rate(c, can_phase::data, data_rates[static_cast<size_t>(dat)]);
            }

            row_label(qm_gui_tr(qm_gui_txt::sampling_point, lang));
            const std::string sp = can_sampling_button_text(c, lang) + "##SamplingPointButton";
            if (qm_gui_blue_table_button(sp.c_str())) {
                scratch_arbitration = c.arbitration;
                scratch_data = c.data;
                scratch_arbitration_bitrate = c.arbitration_bitrate;
                scratch_data_bitrate = c.data_bitrate;
                // The flags belong to the panel and not to a channel, so without this a refusal on
                // one channel would still be shown when the dialog opens for another.
                prescaler_refused[0] = prescaler_refused[1] = false;
                ImGui::OpenPopup("SamplingPoint##");
            }

            row_label(qm_gui_tr(qm_gui_txt::controller_mode, lang));
            // The order gives the stored controller_mode values 0 to 5. The array is built in each
            // frame so that its texts follow the current language.
            const char* const modes[] = {qm_gui_tr(qm_gui_txt::normal_mode, lang),
                                         qm_gui_tr(qm_gui_txt::no_ack, lang),
                                         qm_gui_tr(qm_gui_txt::restricted_mode, lang),
                                         qm_gui_tr(qm_gui_txt::internal_loopback_mode, lang),
                                         qm_gui_tr(qm_gui_txt::external_loopback_mode, lang),
                                         qm_gui_tr(qm_gui_txt::self_ack, lang)};
            const int mode = pick_combo("##ControllerMode", c.controller_mode, modes, 6, combo_width);
            if (mode >= 0) c.controller_mode = static_cast<uint8_t>(mode);

            row_label(qm_gui_tr(qm_gui_txt::resistor_active, lang));
            // Index 0 is off and 1 is on, the values stored in the record.
            const char* const onoff[] = {qm_gui_tr(qm_gui_txt::disable, lang),
                                         qm_gui_tr(qm_gui_txt::enable, lang)};
            const int res = pick_combo("##ResistorActive", c.resistor, onoff, 2, combo_width);
            if (res >= 0) c.resistor = static_cast<uint8_t>(res);

            row_label(qm_gui_tr(qm_gui_txt::can_recording_filter, lang));
            const std::string ft = can_filter_button_text(c, lang) + "##CanRecordFilterButton";
            if (qm_gui_blue_table_button(ft.c_str())) ImGui::OpenPopup("##CanRecordFilter");
            ImGui::SameLine();
            ImGui::AlignTextToFramePadding();
            ImGui::TextWrapped("%s", qm_gui_tr(qm_gui_txt::save_filter_with_download_config, lang));

            // Both popups are begun at the same ID level as the OpenPopup calls above. ImGui
            // combines a popup's name with the current ID stack, so moving either call out of the
            // table or the channel scope would keep the dialog from appearing.
            draw_sampling_popup(c, lang);
            draw_filter_popup(c, lang);
            ImGui::EndTable();
        }
        ImGui::Dummy(ImVec2(12, 12));
        // Apply needs a device that is open, while Default below works without one because it
        // changes just the record in memory.
        const bool open = api->opened && api->handle != 0;
        ImGui::BeginDisabled(!open);
        if (qm_gui_blue_table_button(qm_gui_tr(qm_gui_txt::apply, lang)) && open) {
            // Hands over this one channel's record. The pause that follows runs on the drawing
            // thread, so the interface stands still for 100 ms after a click.
            qmdev_api_can_configure_regs_async(api->handle, &c);
            qm_os::sleep_for_ms(100);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (qm_gui_blue_table_button(qm_gui_tr(qm_gui_txt::default_, lang))) {
            // Replaces the whole record, its recording filter included. The device does not see
            // the change until Apply or a download.
            c = default_can_channel_config(static_cast<uint8_t>(index));
        }
        ImGui::Dummy(ImVec2(12, 12));
    }
    ImGui::EndChild();
    ImGui::PopID();
}

// The two editors write straight into the channel record, so OK has nothing to store and merely
// closes the dialog.
void ui_can_config::draw_sampling_popup(can_channel_config& c, qm_gui_language lang) {
    // The pivot of 0.5 puts the dialog's middle on the viewport's centre. This happens when it
    // appears, so it can be moved afterwards.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("SamplingPoint##", nullptr, k_popup_flags)) return;
    qm_gui_title_bar(qm_gui_tr(qm_gui_txt::sampling_point, lang), nullptr);
    draw_timing_editor("ArbitrationTiming", c, can_phase::arbitration, lang);
    draw_timing_editor("DataTiming", c, can_phase::data, lang);
    centred_ok(qm_gui_tr(qm_gui_txt::ok, lang));
    ImGui::EndPopup();
}

void ui_can_config::draw_timing_editor(const char* id, can_channel_config& c, can_phase phase,
                                       qm_gui_language lang) {
    // A reference into the record: each change below takes effect at once, and the later fields in
    // the same frame already work with it.
    can_bit_timing& t = can_phase_timing(c, phase);
    bool& refused = prescaler_refused[phase == can_phase::arbitration ? 0 : 1];
    // A seventh row makes room for the refusal text. The flag is set further down, so the box
    // grows one frame after the refused pick.
    const float height = (refused ? 7.0f : 6.0f) * ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild(id, ImVec2(400, height), true)) {
        const float field_width = 200.0f;
        const uint32_t tq0 = can_quanta_at_rate(can_phase_bitrate(c, phase));

        const std::vector<uint32_t> candidates = can_prescaler_candidates(can_phase_bitrate(c, phase));
        // Without candidates for this bit rate the prescaler field and its message are left out,
        // and the fields below go on with the stored prescaler.
        if (!candidates.empty()) {
            // A prescaler that is not a candidate shows the first one.
            const auto it = std::find(candidates.begin(), candidates.end(), uint32_t{t.prescaler});
            const int shown = it == candidates.end() ? 0 : static_cast<int>(it - candidates.begin());
            std::vector<std::string> texts;
            texts.reserve(candidates.size());
            for (uint32_t v : candidates) texts.push_back(number_text(v, &number_texts));
            const int picked = pick_combo("Prescaler##", shown, texts, field_width);
            // A pick that fits clears an earlier refusal. The combo reports the shown entry too,
            // so a stored prescaler outside the candidates can be replaced by the first one.
            if (picked >= 0)
                refused = !can_pick_prescaler(t, can_phase_bitrate(c, phase),
                                              candidates[static_cast<size_t>(picked)]);
            if (refused) ImGui::TextWrapped("%s", qm_gui_tr(qm_gui_txt::no_timing_fits_prescaler, lang));
        }

        // Worked out after the prescaler combo, so a new pick already sets the SEG1 range in this
        // frame. With tq0 at 160 a prescaler of 2 leaves 80; a stored 0 counts as 1 to avoid
        // dividing by zero.
        const uint32_t tq = tq0 / std::max<uint32_t>(t.prescaler, 1);
        const can_seg1_range range = can_seg1_choices(tq);
        // Values whose split would not fit the segment bytes are not offered; with none left
        // (over 511 quanta per bit) the field only shows the current value.
        ImGui::BeginDisabled(range.empty());
        const int64_t seg1 =
            number_combo("SEG1##", t.seg1, range.first, range.last, field_width, &number_texts);
        ImGui::EndDisabled();
        // Passes tq along with the pick, because SEG1 and SEG2 have to share the quanta of one
        // bit.
        if (seg1 >= 0) can_pick_seg1(t, tq, static_cast<uint32_t>(seg1));

        // Copied after the SEG1 pick, so the read-only field shows the new split at once.
        // InputScalar needs a writable variable, and the copy keeps it away from the record.
        uint8_t seg2 = t.seg2;
        ImGui::SetNextItemWidth(field_width);
        ImGui::InputScalar("SEG2##", ImGuiDataType_U8, &seg2, nullptr, nullptr, "%u",
                           ImGuiInputTextFlags_ReadOnly);

        // SJW runs from 1 to SEG2. With SEG2 at 0 that range would be empty, so the field is not
        // drawn.
        if (t.seg2 > 0) {
            const int64_t sjw = number_combo("SJW##", t.sjw, 1, t.seg2, field_width, &number_texts);
            if (sjw >= 0) t.sjw = static_cast<uint8_t>(sjw);
        }

        // Computed last, so it reflects the changes made above in this frame.
        float sample_point = can_sample_point_percent(t);
        ImGui::SetNextItemWidth(field_width);
        ImGui::InputFloat("Sample Point (%)##", &sample_point, 0.0f, 0.0f, "%.3f",
                          ImGuiInputTextFlags_ReadOnly);
    }
    ImGui::EndChild();
}

// Edits go directly into the channel record, and OK just closes the dialog.
void ui_can_config::draw_filter_popup(can_channel_config& c, qm_gui_language lang) {
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("##CanRecordFilter", nullptr, k_popup_flags)) return;
    qm_gui_title_bar(qm_gui_tr(qm_gui_txt::can_recording_filter, lang), nullptr);
    const float height = 6.0f * ImGui::GetFrameHeightWithSpacing();
    if (ImGui::BeginChild("CanRecordFilter", ImVec2(400, height), true)) {
        const float child_width = ImGui::GetWindowWidth();
        if (begin_parameter_table("CanRecordFilterTable##", child_width, lang)) {
            row_label(qm_gui_tr(qm_gui_txt::enable, lang));
            // The checkbox works on a bool while the record holds a number, so the value is
            // converted both ways.
            bool enabled = c.filter_enable != 0;
            const std::string check =
                std::string(qm_gui_tr(qm_gui_txt::enable, lang)) + "##CanRecordFilterEnable";
            if (qm_gui_checkbox(check.c_str(), &enabled)) c.filter_enable = enabled ? 1 : 0;

            // Tested after the checkbox has been handled, so the fields follow it in the same
            // frame. Turning the filter off greys them out but keeps their values.
            ImGui::BeginDisabled(c.filter_enable == 0);
            row_label(qm_gui_tr(qm_gui_txt::filter_frame_type, lang));
            const char* const types[] = {qm_gui_tr(qm_gui_txt::standard_frame, lang),
                                         qm_gui_tr(qm_gui_txt::extended_frame, lang)};
            const int type =
                pick_combo("##CanRecordFilterFrameType", c.filter_frame_type, types, 2, child_width / 2.0f);
            if (type >= 0) can_set_filter_frame_type(c, static_cast<uint8_t>(type));
            row_label(qm_gui_tr(qm_gui_txt::filter_id_hex, lang));
            // Any 32-bit value can be typed here; the range is tested in check_download. With a
            // standard frame and the filter on, an identifier of 800 is accepted in this field but
            // refuses the download.
            hex_u32_field("##CanRecordFilterID", c.filter_id, child_width / 2.0f);
            row_label(qm_gui_tr(qm_gui_txt::filter_mask_hex, lang));
            hex_u32_field("##CanRecordFilterMask", c.filter_mask, child_width / 2.0f);
            ImGui::EndDisabled();
            ImGui::EndTable();
        }
    }
    ImGui::EndChild();
    // Placed after EndChild so that the button is centred in the dialog itself and stays usable
    // while the filter fields are disabled.
    centred_ok(qm_gui_tr(qm_gui_txt::ok, lang));
    ImGui::EndPopup();
}

}  // namespace qm_logger
