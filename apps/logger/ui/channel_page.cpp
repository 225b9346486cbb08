/*
 * Draws the controls that channel pages have in common. The count row turns its two buttons into
 * an expand request, which channel_header then applies to one channel at a time; the request lives
 * with the caller. begin_parameter_table opens the two-column layout that row_label fills line by
 * line.
 */
#include "channel_page.h"

#include <algorithm>
#include <string>

#include "gui_ui/widgets.h"
#include "panel_combos.h"
#include "qm_gui/text_logger.h"

namespace qm_logger {

int64_t channel_count_row(const char* combo_id, size_t current, uint16_t max, float page_width,
                          qm_gui_language lang, int& expand_request) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::channel_count, lang));
    ImGui::SameLine();
    const int64_t count = number_combo(combo_id, static_cast<int64_t>(current), 0, max, page_width / 5.0f);
    if (qm_gui_blue_button(qm_gui_tr(qm_gui_txt::expand_all, lang))) expand_request = 1;
    ImGui::SameLine();
    if (qm_gui_blue_button(qm_gui_tr(qm_gui_txt::collapse_all, lang))) expand_request = -1;
    return count;
}

bool channel_header(int index, int expand_request, qm_gui_language lang) {
    // ImGuiCond_Always overrides the state the user left, so a request that is never reset to 0
    // would keep the headers from being toggled.
    if (expand_request != 0) ImGui::SetNextItemOpen(expand_request > 0, ImGuiCond_Always);
    // ImGui hides what follows "##" but uses it in the ID: index 0 shows number 1 and carries the
    // suffix "##0".
    const std::string header = std::string(qm_gui_tr(qm_gui_txt::channel, lang)) + std::to_string(index + 1) +
                               "##" + std::to_string(index);
    return qm_gui_collapsing_header(header.c_str());
}

bool begin_parameter_table(const char* id, float page_width, qm_gui_language lang) {
    // After false no table is open, so the caller must skip both the rows and EndTable.
    if (!ImGui::BeginTable(id, 2, k_parameter_table_flags)) return false;
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::parameter, lang), ImGuiTableColumnFlags_WidthFixed,
                            page_width * 0.3f);
    ImGui::TableSetupColumn(qm_gui_tr(qm_gui_txt::value, lang), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    return true;
}

void row_label(const char* label) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::TableSetColumnIndex(1);
}

int rate_index(const std::vector<uint32_t>& rates, uint32_t rate) {
    const auto it = std::find(rates.begin(), rates.end(), rate);
    // An empty list also gives 0, so check the list before indexing with the result.
    return it == rates.end() ? 0 : static_cast<int>(it - rates.begin());
}

}  // namespace qm_logger
