// Settings page of the Logger panel: the stored-configuration settings with the transfer
// buttons, the device clock and the partition editor.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "config_blocks.h"
#include "disk_layout.h"
#include "qm_gui/text_logger.h"
#include "qm_os/local_time.h"
#include "qm_os/sleep.h"
#include "gui_ui/widgets.h"
#include "ui_logger.h"

namespace qm_logger {

namespace {

// Shared by the parameter tables and the partition table; the latter adds outer padding to these
// flags.
constexpr ImGuiTableFlags table_flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders;

// ImGui takes column setup only between BeginTable and the first row, so callers run this before
// their first label_cell.
void parameter_table_header(qm_gui_language lang) {
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::parameter, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::value, lang));
    ImGui::TableHeadersRow();
}

// Starts a row, writes the label in column 0 and leaves the cursor in column 1, so the next widget
// the caller draws becomes the value.
void label_cell(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(1);
}

// A two-row list box on `current`. The theme's header colour is the list's own white, so the
// rows take the selectable that shows which one is chosen.
void chosen_list_box(const char* id, int& current, const char* const* items, int count, float width) {
    // Two rows and a quarter plus the frame padding, rounded down to whole pixels: a line height
    // of 17 and a padding of 3 give 38.25 + 6 = 44.25, so 44.
    const float height =
        std::floor(ImGui::GetTextLineHeightWithSpacing() * 2.25f + ImGui::GetStyle().FramePadding.y * 2);
    // ImGui wants EndListBox only after a BeginListBox that returned true, so a list that is not
    // drawn leaves here.
    if (!ImGui::BeginListBox(id, ImVec2(width, height))) return;
    for (int i = 0; i < count; ++i) {
        // The index in the ID keeps two items apart even if their translated texts are the same.
        ImGui::PushID(i);
        if (qm_gui_selectable(items[i], i == current)) current = i;
        ImGui::PopID();
    }
    ImGui::EndListBox();
}

// Puts the next `width` pixels at the right edge of the line already started.
void same_line_right(float width) {
    // Kept clear of the section's rounded frame, which clips at the very edge.
    const float right = ImGui::GetWindowContentRegionMax().x - ImGui::GetStyle().ItemSpacing.x;
    // The offset counts from the window's left edge: with right at 800 and a width of 150 the next
    // item starts at 650.
    ImGui::SameLine(std::max(right - width, ImGui::GetCursorPosX()));
}

}  // namespace

// Draws the two expand buttons and then three collapsible sections, choosing the section's method
// by loop index. The order of titles must therefore match the three index tests in the loop.
void ui_logger::draw_settings_page() {
    const qm_gui_language lang = language();
    if (ImGui::BeginChild("LoggerConfigPanel", ImVec2(0, 0), true)) {
        if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::expand_all, lang))) settings_expand_request = 1;
        ImGui::SameLine();
        if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::collapse_all, lang))) settings_expand_request = -1;

        const qm_gui_text* titles[3] = {&qm_gui_txt::config_transmit, &qm_gui_txt::rtc,
                                        &qm_gui_txt::storage_media};
        for (int i = 0; i < 3; ++i) {
            ImGui::PushID(i);
            // A request of 1 opens the headers and -1 closes them; at 0 nothing is forced and
            // ImGui keeps the state the user left.
            if (settings_expand_request != 0)
                ImGui::SetNextItemOpen(settings_expand_request > 0, ImGuiCond_Always);
            if (qm_gui_collapsing_header(qm_gui_tr(*titles[i], lang))) {
                if (qm_gui_collapsing_area("##LoggerConfigArea")) {
                    if (i == 0) draw_config_transmit_section();
                    if (i == 1) draw_rtc_section();
                    if (i == 2) draw_storage_section();
                    ImGui::Dummy(ImVec2(12, 12));
                }
                ImGui::EndChild();
                ImGui::PopID();
            }
            ImGui::PopID();
        }
        // Cleared once the headers have taken it. A request left standing would force them again
        // in each frame, and a header could no longer be toggled by hand.
        settings_expand_request = 0;
    }
    // ImGui needs EndChild whatever BeginChild returned, so it stands outside the if.
    ImGui::EndChild();
}

// The table edits the members directly, and start_config_download later copies them into the
// settings it sends. A successful upload replaces the two GPS settings but leaves the disk choice
// and the wakeup delay as they are.
void ui_logger::draw_config_transmit_section() {
    const qm_gui_language lang = language();
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::upload, lang))) start_config_upload();
    ImGui::SameLine();
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::download, lang))) start_config_download();
    ImGui::SameLine();
    // The button call stands first because it also draws the button: with the busy test in front,
    // && would skip the call and the button would disappear during a transfer.
    if (qm_gui_red_button(qm_gui_tr(qm_gui_txt::clear, lang)) && !config_busy()) {
        send_config_command(0);
        qm_os::sleep_for_ms(100);  // the device needs a moment after clearing
    }

    if (ImGui::BeginTable("LoggerConfigTransmitTable", 2, table_flags)) {
        parameter_table_header(lang);

        label_cell(qm_gui_tr(qm_gui_txt::storage_media, lang));
        const char* media[2] = {"eMMC", qm_gui_tr(qm_gui_txt::sd_card, lang)};
        // The list stores the row number, 0 for eMMC and 1 for the SD card, so reordering the
        // media array changes what disk_index means.
        chosen_list_box("##LoggerConfigStorageMedia", disk_index, media, 2, 140);

        label_cell(qm_gui_tr(qm_gui_txt::wakeup_delay_ms, lang));
        ImGui::SetNextItemWidth(120);
        ImGui::InputScalar("##LoggerWakeupDelayMs", ImGuiDataType_U32, &wakeup_delay_ms);

        label_cell(qm_gui_tr(qm_gui_txt::gps_record_enable, lang));
        qm_gui_checkbox("##LoggerGpsRecordEnable", &gps_record_enable);

        label_cell(qm_gui_tr(qm_gui_txt::gps_record_sample_rate, lang));
        const char* rates[2] = {"1 Hz", "2 Hz"};
        // Holds a row number, not a frequency: 0 is 1 Hz and 1 is 2 Hz.
        chosen_list_box("##LoggerGpsRecordRate", gps_rate_index, rates, 2, 140);
        ImGui::EndTable();
    }
}

// Shows the computer's time beside the last known device clock. The clock is copied under the lock
// before the buttons are drawn, so a value fetched by a click shows in a later frame at the
// earliest.
void ui_logger::draw_rtc_section() {
    const qm_gui_language lang = language();
    uint64_t clock_copy;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        clock_copy = device_clock;
    }
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::get_rtc, lang))) request_device_clock();
    ImGui::SameLine();
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::set_rtc, lang))) set_device_clock();

    if (ImGui::BeginTable("LoggerRtcTable", 2, table_flags)) {
        parameter_table_header(lang);
        char text[64];
        label_cell(qm_gui_tr(qm_gui_txt::system_time, lang));
        if (const std::optional<std::tm> local = qm_os::local_time(std::time(nullptr))) {
            // std::tm counts years from 1900 and months from 0, so 125 and 0 print as 2025/1.
            std::snprintf(text, sizeof text, "%d/%d/%d %02d:%02d:%02d", local->tm_year + 1900,
                          local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
        } else {
            std::snprintf(text, sizeof text, "--");
        }
        ImGui::TextUnformatted(text);

        label_cell(qm_gui_tr(qm_gui_txt::device_rtc, lang));
        uint8_t b[8];
        // The clock is a packed 64-bit value taken apart byte by byte, with the year in the last
        // two bytes. On a little-endian machine b[0] to b[3] of 30, 15, 9, 4 with b[5] = 3 and a
        // year of 2025 print as 2025/3/4 9:15:30.
        std::memcpy(b, &clock_copy, sizeof b);
        uint16_t year;
        std::memcpy(&year, b + 6, sizeof year);
        // A year of 0 counts as no clock to show, which covers a value that is still all zero.
        if (year == 0) {
            std::snprintf(text, sizeof text, "--");
        } else {
            std::snprintf(text, sizeof text, "%hu/%hhu/%hhu %hhu:%hhu:%hhu", year, b[5], b[3], b[2], b[1],
                          b[0]);
        }
        ImGui::TextUnformatted(text);
        ImGui::EndTable();
    }
}

// Turning editing on takes a fresh working copy of the device's layout, so edits left from an
// earlier session are dropped. Turning it off only clears the flag.
void ui_logger::set_edit_enabled(bool on) {
    std::lock_guard<std::mutex> lk(logger_lock);
    edit_enabled = on;
    if (!on) return;
    edit_disk = disk_info;
    // Remembers which disk info the copy came from; apply_disk_layout refuses the layout once the
    // revision has moved on.
    edit_base_revision = disk_info_revision;
    const uint32_t count = clamped_partition_count(edit_disk);
    // The clamped count goes into both the counter shown by the count row and the layout itself,
    // so the two start out equal.
    partition_count = count;
    edit_disk.partition_count = static_cast<uint8_t>(count);
}

// Draws from local copies so that logger_lock is not held meanwhile. That matters because
// set_edit_enabled and apply_disk_layout, both reached from here, take the same non-recursive
// mutex.
void ui_logger::draw_storage_section() {
    const qm_gui_language lang = language();
    ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::enable_edit, lang));
    ImGui::SameLine();
    bool edit = edit_enabled;
    // Runs before the copies are taken, so the first frame in edit mode already shows the new
    // working copy.
    if (qm_gui_checkbox("##LoggerEnableEdit", &edit)) set_edit_enabled(edit);

    ::disk_info device{};
    ::disk_info e{};
    bool valid;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        device = disk_info;
        e = edit_disk;
        valid = disk_info_valid;
    }
    ImGui::SameLine(0, 24);
    if (!edit_enabled) {
        draw_storage_buttons(lang, device, valid);
    } else {
        draw_layout_edit_buttons(lang, e);
        draw_partition_count_row(lang, device, e);
    }

    // Outside edit mode the table gets the local device copy and is disabled; nothing from it is
    // written back.
    ImGui::BeginDisabled(!edit_enabled);
    draw_partition_table(lang, edit_enabled ? e : device);
    ImGui::EndDisabled();

    // Stores this frame's edits. Without this step they would be lost with the local copy when the
    // method returns.
    if (edit_enabled) {
        std::lock_guard<std::mutex> lk(logger_lock);
        edit_disk = e;
    }
}

// Outside edit mode: Refresh, Enable Disk and the device's cycle-overwrite state.
void ui_logger::draw_storage_buttons(qm_gui_language lang, const ::disk_info& device, bool valid) {
    // Both buttons are drawn even before any disk info is valid, so that Refresh can be used to
    // ask for it.
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::refresh, lang))) request_disk_info();
    ImGui::SameLine();
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::enable_disk_emmc, lang))) {
        logger_v1_request_packet r = make_logger_request(cmd_enable_disk);
        r.request.args[0] = 0;  // the disk: eMMC
        send_logger_command(r);
    }
    if (!valid) return;
    char text[128];
    // Any stored value other than 1 reads as disabled.
    std::snprintf(text, sizeof text, "%s: %s", qm_gui_tr(qm_gui_txt::cycle_overwrite, lang),
                  qm_gui_tr(device.cycle_overwrite == 1 ? qm_gui_txt::enable : qm_gui_txt::disable, lang));
    same_line_right(ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(text);
}

// In edit mode: Apply, Format Disk and the edit layout's cycle overwrite.
void ui_logger::draw_layout_edit_buttons(qm_gui_language lang, ::disk_info& e) {
    // Apply reads edit_disk, which still holds what the previous frame wrote back, not the e being
    // edited in this one.
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::apply, lang))) apply_disk_layout();
    ImGui::SameLine();
    if (qm_gui_red_button(qm_gui_tr(qm_gui_txt::format_disk, lang))) {
        // The same command that apply_disk_layout sends, but without a layout copied into its
        // arguments.
        if (!send_logger_command(make_logger_request(cmd_format)))
            show_message(qm_gui_txt::failed_to_format_disk);
    }
    const char* cycle = qm_gui_tr(qm_gui_txt::cycle_overwrite, lang);
    // Reserves room for the text, the gap and the checkbox, whose square is one frame height wide.
    same_line_right(ImGui::CalcTextSize(cycle).x + ImGui::GetStyle().ItemSpacing.x + ImGui::GetFrameHeight());
    ImGui::TextUnformatted(cycle);
    ImGui::SameLine();
    bool cycle_on = e.cycle_overwrite == 1;
    // The stored byte is rewritten only on a click, so drawing alone does not alter it.
    if (qm_gui_checkbox("##LoggerCycleOverwrite", &cycle_on)) e.cycle_overwrite = cycle_on ? 1 : 0;
}

// In edit mode: the partition count with "-" and "+", then the capacity and free space.
void ui_logger::draw_partition_count_row(qm_gui_language lang, const ::disk_info& device, ::disk_info& e) {
    const int m = partition_max(e);
    int count = static_cast<int>(partition_count);
    ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::partition_count, lang));
    ImGui::SameLine();
    ImGui::Text("%d", count);
    ImGui::SameLine();
    // The count cannot be taken below one partition.
    ImGui::BeginDisabled(count < 2);
    const bool minus = qm_gui_main_button("-");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(count >= std::max(m, 1));
    const bool plus = qm_gui_main_button("+");
    ImGui::EndDisabled();
    if (minus || plus) {
        // With m = 4, "+" takes 3 to 4 and is then disabled, while "-" takes 2 to 1 and is then
        // disabled.
        count = minus ? std::max(count - 1, 1) : std::min(count + 1, m);
        partition_count = static_cast<uint32_t>(count);
        // Must move together with partition_count: that one feeds the number shown here, this one
        // the table's row count and the check in apply_disk_layout.
        e.partition_count = static_cast<uint8_t>(count);
        e.total_capacity = device.total_capacity;
    }
    char text[128];
    // Formatted after the buttons, so the figures already come from the changed layout.
    std::snprintf(text, sizeof text, "%s (GB): %" PRIu64 "    %s (GB): %" PRIu64,
                  qm_gui_tr(qm_gui_txt::capacity, lang), e.total_capacity / gib,
                  qm_gui_tr(qm_gui_txt::free_space, lang), free_space_gb(e));
    same_line_right(ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(text);
}

void ui_logger::draw_partition_table(qm_gui_language lang, ::disk_info& shown) {
    // The smaller of the two bounds wins: a stored count of 6 with a maximum of 4 draws 4 rows.
    // This also bounds the index used on the partitions array.
    const int rows = std::min(partition_max(shown), static_cast<int>(shown.partition_count));
    if (rows < 1) {
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::no_disk_info_loaded, lang));
        return;
    }
    if (!ImGui::BeginTable("LoggerDiskInfoTable", 6, table_flags | ImGuiTableFlags_PadOuterX)) return;
    const float w = ImGui::GetContentRegionAvail().x;
    // The five fixed columns take 0.12 + 3 * 0.18 + 0.16 = 0.82 of the width, and the last one
    // stretches over the rest.
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::partition, lang), ImGuiTableColumnFlags_WidthFixed,
                            w * 0.12f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::file_cut_mb, lang), ImGuiTableColumnFlags_WidthFixed,
                            w * 0.18f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::data_type, lang), ImGuiTableColumnFlags_WidthFixed,
                            w * 0.18f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::capacity_gb, lang), ImGuiTableColumnFlags_WidthFixed,
                            w * 0.18f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::available_gb, lang), ImGuiTableColumnFlags_WidthFixed,
                            w * 0.16f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::used_pct, lang), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    for (int i = 0; i < rows; ++i) draw_partition_entry(lang, shown, i);
    ImGui::EndTable();
}

// One row of the partition table; an edit the rules refuse shows its message instead.
void ui_logger::draw_partition_entry(qm_gui_language lang, ::disk_info& shown, int i) {
    // A seventh row stands for a stored type outside the list, so that every listed type can
    // still be picked for it.
    const char* type_names[7] = {
        qm_gui_tr(qm_gui_txt::no_limit, lang), qm_gui_tr(qm_gui_txt::can_can_fd, lang), "LIN",
        qm_gui_tr(qm_gui_txt::flexray, lang),  qm_gui_tr(qm_gui_txt::ethernet, lang),   "GPS",
        qm_gui_tr(qm_gui_txt::unknown, lang)};
    // A reference, so accepted edits land directly in the caller's layout.
    disk_partition_entry& p = shown.partitions[i];
    // The rows reuse the same widget names; the row index keeps their IDs apart, including the one
    // partition_number_field compares with its draft.
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::Text("%s %d", qm_gui_tr(qm_gui_txt::partition, lang), i + 1);

    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-FLT_MIN);
    uint64_t mb = 0;
    // The field works in whole mib units, so p is touched only when an edit is finished; redrawing
    // does not round the stored size.
    if (partition_number_field("##LoggerFileCut", p.file_cut_size / mib, &mb))
        p.file_cut_size = file_cut_bytes(mb);

    ImGui::TableSetColumnIndex(2);
    // A stored type of 9, say, selects row 6 and offers seven rows. Picking row 6 itself changes
    // nothing, because only values below 6 are taken.
    const bool listed = p.data_type < 6;
    int type = listed ? p.data_type : 6;
    if (qm_gui_combo("##LoggerDataType", &type, type_names, listed ? 6 : 7,
                     ImGui::GetContentRegionAvail().x) &&
        type < 6) {
        // On refusal p keeps its type, and since type is a local, the combo shows the old choice
        // again in the next frame.
        if (data_type_allowed(shown, i, static_cast<uint8_t>(type))) {
            p.data_type = static_cast<uint8_t>(type);
        } else {
            show_message(qm_gui_txt::only_one_can_or_lin_partition);
        }
    }

    ImGui::TableSetColumnIndex(3);
    ImGui::SetNextItemWidth(-FLT_MIN);
    uint64_t gb = 0;
    if (partition_number_field("##LoggerCapacity", p.capacity / gib, &gb)) {
        // Checked in whole gib units before the multiplication, so a refused number never reaches
        // the layout.
        if (capacity_allowed(shown, i, gb)) {
            p.capacity = gb * gib;
        } else {
            show_message(qm_gui_txt::partition_exceeds_disk);
        }
    }

    ImGui::TableSetColumnIndex(4);
    // The comparison keeps the unsigned subtraction from wrapping when used is not below capacity.
    // With 32 gib of capacity and 10 used, this shows 22 and the next column 31.25%.
    ImGui::Text("%" PRIu64, p.used < p.capacity ? (p.capacity - p.used) / gib : uint64_t{0});
    ImGui::TableSetColumnIndex(5);
    ImGui::Text("%.2f%%", p.capacity == 0
                              ? 0.0
                              : static_cast<double>(p.used) / static_cast<double>(p.capacity) * 100.0);
    ImGui::PopID();
}

// Returns true once, when the user finishes an edit, and sets *entered only then. Until that point
// the typed number lives in draft_value, so half-typed input such as the 1 of 120 is not checked
// against the partition rules.
bool ui_logger::partition_number_field(const char* id, uint64_t shown, uint64_t* entered) {
    const ImGuiID field = ImGui::GetID(id);
    // The caller passes the stored value in each frame, so a field being edited must take its
    // draft instead or the typing would be overwritten.
    uint64_t v = draft_field == field ? draft_value : shown;
    if (ImGui::InputScalar(id, ImGuiDataType_U64, &v)) {
        draft_field = field;
        draft_value = v;
    }
    if (draft_field != field) return false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *entered = draft_value;
        draft_field = 0;
        return true;
    }
    // The field lost focus without a finished edit, so the draft is dropped and the stored value
    // shows again.
    if (!ImGui::IsItemActive()) draft_field = 0;
    return false;
}

// Checks and builds the layout under the lock, then sends the copy with the lock released. False
// means it was refused or could not be sent, and the user has been told.
bool ui_logger::apply_disk_layout() {
    ::disk_info layout{};
    bool accepted;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // Capped at 8 whatever the device reports: a limit of 16 becomes 8, so a count of 9 is
        // refused. Without valid disk info the limit is 0 and nothing is accepted.
        const int limit = disk_info_valid && disk_info.partition_limit != 0
                              ? std::min<int>(disk_info.partition_limit, 8)
                              : 0;
        accepted = limit != 0 && disk_info_revision == edit_base_revision && edit_disk.partition_count != 0 &&
                   edit_disk.partition_count <= limit;
        if (accepted) layout = layout_to_send(edit_disk, disk_info);
    }
    if (accepted) {
        logger_v1_request_packet r = make_logger_request(cmd_format);
        // Guards the memcpy below: a disk_info that outgrows the argument area stops the build
        // instead of writing past it.
        static_assert(sizeof(layout) <= sizeof(r.request.args));
        std::memcpy(r.request.args, &layout, sizeof layout);
        accepted = send_logger_command(r);
    }
    if (!accepted) show_message(qm_gui_txt::failed_to_apply_disk_config);
    return accepted;
}

}  // namespace qm_logger
