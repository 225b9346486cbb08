// The file page of the Logger panel: status line, partition choice, search, delete, record,
// export controls, selection and the table of files found.
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "gui_ui/theme.h"
#include "gui_ui/widgets.h"
#include "logger_log.h"
#include "export/time_text.h"
#include "qm_gui/text_logger.h"
#include "ui_logger.h"

namespace qm_logger {

// Draws the logger's file page and turns its buttons into requests to the logger link. Each frame
// draw_file_page() copies the file list and its generation under logger_lock, lets the control
// rows and the table work on the copy, and finally writes the selection marks back if the shared
// list is still the same one. The helpers that read shared state take logger_lock themselves, so
// they must be called without it. The partition count is at least 1 even before a layout is known,
// which gives the partition list a valid range.
int ui_logger::usable_partition_count() {
    std::lock_guard<std::mutex> lk(logger_lock);
    if (disk_info.partition_count == 0) return 1;
    return std::max(1, usable_partitions(disk_info));
}

uint16_t ui_logger::selected_partition_file_count() {
    // Fetched before locking, because usable_partition_count() takes the same non-recursive mutex.
    const int p = usable_partition_count();
    std::lock_guard<std::mutex> lk(logger_lock);
    // With no layout the usable count is still 1, so index 0 would pass the range test; the test
    // for zero partitions catches that case.
    if (disk_info.partition_count == 0 || partition_index < 0 || partition_index >= p) return 0;
    return disk_info.partitions[partition_index].file_count;
}

// Takes the status and its valid flag together under the lock and builds the text afterwards.
// Parts that do not apply stay empty, while their labels remain, so without a valid status the
// line shows labels only.
std::string ui_logger::status_line_text() {
    ::runtime_status s;
    bool valid;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        s = runtime_status;
        valid = runtime_status_valid;
    }
    const qm_gui_language lang = language();
    std::string state, time, total, used;
    if (valid) {
        switch (s.state) {
        case 0: state = qm_gui_tr(qm_gui_txt::idle, lang); break;
        case 1: state = qm_gui_tr(qm_gui_txt::record, lang); break;
        case 2: state = qm_gui_tr(qm_gui_txt::export_, lang); break;
        case 3: state = qm_gui_tr(qm_gui_txt::busy, lang); break;
        default: state = qm_gui_tr(qm_gui_txt::unknown, lang); break;
        }
        // The recorded time is given only while recording, state 1.
        if (s.state == 1) time = format_recorded_time(s.elapsed_ms);
        // Capacities need a ready logger and one of the states 0 to 2; when busy (3) or in an
        // unknown state they are left blank.
        if (s.logger_ready != 0 && s.state <= 2) {
            total = format_capacity(s.total);
            used = format_capacity(s.used);
        }
    }
    return std::string(qm_gui_tr(qm_gui_txt::record_state, lang)) + ": " + state + " | " +
           qm_gui_tr(qm_gui_txt::recorded_time, lang) + ": " + time + " | " +
           qm_gui_tr(qm_gui_txt::total_capacity, lang) + ": " + total + " | " +
           qm_gui_tr(qm_gui_txt::used_capacity, lang) + ": " + used;
}

void ui_logger::draw_status_line() { ImGui::TextUnformatted(status_line_text().c_str()); }

namespace {

// Height of a list box showing two rows; more rows scroll.
float two_row_list_height() {
    // With a line height of 13, item spacing 4 and frame padding 3 this gives 26 + 4 + 6 = 36.
    const ImGuiStyle& style = ImGui::GetStyle();
    return ImGui::GetTextLineHeight() * 2 + style.ItemSpacing.y + style.FramePadding.y * 2;
}

// 165 pixels hold the four control rows at the usual font size; larger fonts get the height
// the rows need instead of a scrolled block that hides the selection row.
float control_block_height() {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Two rows are as high as a list box (partition, and record with export) and two as high as a
    // frame (delete, selection), with three gaps between them. With list boxes of 36, frames of
    // 19, spacing 4 and window padding 8 the sum is 72 + 38 + 12 + 16 + 2 = 140, so 165 is used;
    // at a line height of 26 it is 124 + 64 + 12 + 16 + 2 = 218, and that is used.
    const float rows_height = 2 * two_row_list_height() + 2 * ImGui::GetFrameHeight() +
                              3 * style.ItemSpacing.y + 2 * style.WindowPadding.y + 2;
    return std::max(165.0f, rows_height);
}

// Selection row: "Select All" over the page's copy of the list, the selected count and the
// frames the export worker received for its current file.
void draw_selection_row(std::vector<file_entry>& rows, qm_gui_language lang, uint64_t frames_received) {
    int selected = 0;
    for (const file_entry& e : rows) selected += e.selected ? 1 : 0;
    // An empty list needs its own test, since 0 selected of 0 rows would otherwise tick the box.
    bool all = !rows.empty() && selected == static_cast<int>(rows.size());
    ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::select_all, lang));
    ImGui::SameLine();
    ImGui::BeginDisabled(rows.empty());
    if (ImGui::Checkbox("##LoggerSelectAll", &all)) {
        for (file_entry& e : rows) e.selected = all ? 1 : 0;
        // Brings the count up to date so that the text drawn below agrees with the click in the
        // same frame.
        selected = all ? static_cast<int>(rows.size()) : 0;
    }
    ImGui::EndDisabled();
    ImGui::SameLine(0, 20);
    ImGui::Text("%s: %d", qm_gui_tr(qm_gui_txt::selected_files, lang), selected);
    ImGui::SameLine(0, 20);
    ImGui::Text("%s: %llu", qm_gui_tr(qm_gui_txt::frame_count, lang),
                static_cast<unsigned long long>(frames_received));
}

void draw_file_row(file_entry& e, int index) {
    // Every row has a checkbox labelled "##select"; the row index makes their IDs differ.
    ImGui::PushID(index);
    ImGui::TableNextRow();
    // Read before the checkbox is drawn, so a click changes the row's colour from the next frame
    // on.
    if (e.selected)
        ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, ImGui::GetColorU32(qm_gui_colors().selection));
    ImGui::TableNextColumn();
    bool on = e.selected != 0;
    if (ImGui::Checkbox("##select", &on)) e.selected = on ? 1 : 0;
    ImGui::TableNextColumn();
    ImGui::Text("%d", index);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(format_utc_micros(e.info.create_time_us).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(format_packed_date_time(e.info.modify_date, e.info.modify_time).c_str());
    ImGui::TableNextColumn();
    ImGui::Text("%u", e.info.size_kb);
    ImGui::TableNextColumn();
    ImGui::Text("%u", e.info.message_count);
    ImGui::PopID();
}

// The table of files found; the clipper keeps thousands of rows cheap.
void draw_file_table(std::vector<file_entry>& rows, qm_gui_language lang) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_Borders | ImGuiTableFlags_NoBordersInBody |
                                  ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("##LoggerFileList", 6, flags)) return;
    // Keeps the header row in view while the list scrolls; no column is frozen.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::select, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::index, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::create_time, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::modify_time, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::size_kb, lang));
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::message_count, lang));
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
        // Each step yields a range of rows to draw, and j is the position in the whole list, so
        // the index column stays right when scrolled.
        for (int j = clipper.DisplayStart; j < clipper.DisplayEnd; ++j)
            draw_file_row(rows[static_cast<size_t>(j)], j);
    }
    ImGui::EndTable();
}

}  // namespace

bool ui_logger::file_request_busy() {
    std::lock_guard<std::mutex> lk(logger_lock);
    return delete_pending || file_request_kind != 0;
}

void ui_logger::clamp_delete_count() {
    // The count is a single byte, hence the second limit: 300 files cap it at 255, 40 files lower
    // an entry of 200 to 40, and an empty partition makes it 0.
    const unsigned cap = std::min<unsigned>(selected_partition_file_count(), 255);
    if (delete_count > cap) delete_count = static_cast<uint8_t>(cap);
}

// Another partition: the list and any file request of the old one are dropped.
void ui_logger::select_partition(int index) {
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        file_list.clear();
        // The new generation tells draw_file_page() that its copy belongs to the old list, so that
        // frame's selection is not written back.
        ++file_list_generation;
        clear_file_request_locked();
    }
    // Set before the clamp, which reads the file count of the partition chosen here. The lock is
    // already released, as the clamp takes it again.
    partition_index = index;
    clamp_delete_count();
}

// Partition row: the partition list and "Search Files".
void ui_logger::draw_partition_row(qm_gui_language lang, bool busy, std::vector<file_entry>& rows) {
    const int partitions = usable_partition_count();
    // The layout may have shrunk since the last frame. std::clamp needs its upper bound no lower
    // than 0, which the minimum count of 1 ensures.
    partition_index = std::clamp(partition_index, 0, partitions - 1);
    // The theme's header colour is the list's white, so the rows take the selectable that
    // shows which one is chosen.
    if (ImGui::BeginListBox("##LoggerPartition", ImVec2(160, two_row_list_height()))) {
        for (int i = 0; i < partitions; ++i) {
            char label[96];
            // Partitions are numbered from 1 on screen and from 0 inside: i = 0 reads as number 1,
            // and the part after ## is not displayed.
            std::snprintf(label, sizeof label, "%s %d##part%d", qm_gui_tr(qm_gui_txt::partition, lang), i + 1,
                          i);
            // A click on the partition already chosen is ignored, so its list and any running
            // request survive.
            if (qm_gui_selectable(label, i == partition_index) && i != partition_index) {
                rows.clear();
                select_partition(i);
            }
        }
        ImGui::EndListBox();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::search_files, lang))) {
        if (device_activity() == activity_idle) {
            log_line("search files clicked: refresh disk info first");
            // Empties the page's copy, so the table is blank in this frame and the write-back at
            // its end is skipped.
            rows.clear();
            begin_file_request(0);
        } else {
            show_message(qm_gui_txt::search_files_in_idle_prompt);
        }
    }
    ImGui::EndDisabled();
}

// Delete row: head, tail or all of the chosen partition's files, at most the count given.
void ui_logger::draw_delete_row(qm_gui_language lang, bool busy) {
    ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::delete_files, lang));
    ImGui::SameLine();
    // The three buttons share delete_mode: 1 head, 2 tail, 3 all.
    if (ImGui::RadioButton(qm_gui_tr(qm_gui_txt::head, lang), delete_mode == 1)) delete_mode = 1;
    ImGui::SameLine();
    if (ImGui::RadioButton(qm_gui_tr(qm_gui_txt::tail, lang), delete_mode == 2)) delete_mode = 2;
    ImGui::SameLine();
    if (ImGui::RadioButton(qm_gui_tr(qm_gui_txt::all, lang), delete_mode == 3)) delete_mode = 3;
    ImGui::SameLine(0, 24);
    ImGui::SetNextItemWidth(80);
    // An edited count is limited at once; select_partition() does the same when the partition
    // changes.
    if (ImGui::InputScalar("##LoggerDeleteCount", ImGuiDataType_U8, &delete_count)) clamp_delete_count();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (qm_gui_red_button(
            (std::string(qm_gui_tr(qm_gui_txt::delete_files, lang)) + "##LoggerDelete").c_str())) {
        if (device_activity() == activity_idle) {
            delete_files();
        } else {
            show_message(qm_gui_txt::device_busy_stop_recording);
        }
    }
    ImGui::EndDisabled();
}

// Record row: start only when the logger is idle and no file request is pending; stop always.
void ui_logger::draw_record_row(qm_gui_language lang, bool busy) {
    const int activity = device_activity();
    ImGui::Text("%s:", qm_gui_tr(qm_gui_txt::record, lang));
    ImGui::SameLine();
    // Start is greyed by the activity read at the top of the row or by a pending request. The stop
    // button lies outside this block.
    ImGui::BeginDisabled(activity != activity_idle || busy);
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::record_start, lang))) {
        write_debug_string("[qm_gui_logger] record start button clicked -> request_record(true)\n");
        request_record(true);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (qm_gui_red_button(qm_gui_tr(qm_gui_txt::record_stop, lang))) {
        log_line("record stop button clicked -> request_record(false)");
        request_record(false);
    }
}

// Export row, from half the window width: the format, start and stop.
void ui_logger::draw_export_row(qm_gui_language lang, bool busy) {
    // Continues the line of the previous widget, so this must directly follow draw_record_row();
    // control_block_height() counts the two as one row.
    ImGui::SameLine(ImGui::GetWindowWidth() * 0.5f);
    ImGui::Text("%s:", qm_gui_tr(qm_gui_txt::export_, lang));
    ImGui::SameLine();
    static const char* const formats[] = {"BLF", "ASC"};
    if (ImGui::BeginListBox("##LoggerExportFormat", ImVec2(80, two_row_list_height()))) {
        for (int i = 0; i < 2; ++i) {
            // The position in the formats array is the stored choice: 0 for BLF, 1 for ASC.
            if (qm_gui_selectable(formats[i], export_format == i)) export_format = i;
        }
        ImGui::EndListBox();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    if (qm_gui_main_button(qm_gui_tr(qm_gui_txt::export_start, lang))) {
        write_debug_string("[qm_gui_logger] export start button clicked -> start_selected_export()\n");
        start_selected_export();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (qm_gui_red_button(qm_gui_tr(qm_gui_txt::export_stop, lang))) {
        log_line("export stop button clicked -> stop_export(true)");
        stop_export_request();
    }
}

void ui_logger::draw_file_page() {
    const qm_gui_language lang = language();
    std::vector<file_entry> rows;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // List and generation are copied under one lock so that they belong together; drawing then
        // goes on without holding up other threads.
        rows = file_list;
        generation = file_list_generation;
    }

    ImGui::BeginChild("LoggerFilePanel", ImVec2(0, 0), true);
    draw_status_line();
    ImGui::Spacing();
    ImGui::BeginChild("LoggerFileControl", ImVec2(0, control_block_height()), true);
    // Read once, so all rows of this frame agree on it even if a request ends meanwhile.
    const bool busy = file_request_busy();
    draw_partition_row(lang, busy, rows);
    draw_delete_row(lang, busy);
    draw_record_row(lang, busy);
    draw_export_row(lang, busy);
    draw_selection_row(rows, lang, worker.status().frames_received);
    ImGui::EndChild();

    draw_file_table(rows, lang);

    // Selection edits go back only to the list they were made on.
    {
        std::lock_guard<std::mutex> lk(logger_lock);
        // The generation rules out a replaced list, and equal sizes keep the index within bounds:
        // if 3 rows were copied and the list now has 4, this frame's marks are not stored.
        if (file_list_generation == generation && !rows.empty() && file_list.size() == rows.size()) {
            // Copies the mark alone, leaving the rest of the shared entry as it is.
            for (size_t i = 0; i < rows.size(); ++i) file_list[i].selected = rows[i].selected;
        }
    }
    ImGui::EndChild();
}

}  // namespace qm_logger
