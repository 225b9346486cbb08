#pragma once
// Pieces the CAN and LIN channel pages share: the count row, the channel headers and the
// parameter tables.
#include <imgui.h>

#include <cstdint>
#include <vector>

#include "qm_gui/text.h"

namespace qm_logger {

inline constexpr ImGuiTableFlags k_parameter_table_flags =
    ImGuiTableFlags_BordersOuterH | ImGuiTableFlags_BordersOuterV | ImGuiTableFlags_BordersInnerH |
    ImGuiTableFlags_PadOuterX;

// "Channel Count:" with its combo over 0..max, then Expand All / Collapse All, which set
// `expand_request` to 1 or -1. The picked count, or -1.
int64_t channel_count_row(const char* combo_id, size_t current, uint16_t max, float page_width,
                          qm_gui_language lang, int& expand_request);

// The collapsing header of channel `index` ("Channel" + number), forced open or closed by a
// pending expand request. Whether it is open.
bool channel_header(int index, int expand_request, qm_gui_language lang);

// A "Parameter" / "Value" table with its header row, the first column 30 % of `page_width`.
bool begin_parameter_table(const char* id, float page_width, qm_gui_language lang);

// Starts a table row: `label` in the first column, the cursor left in the second.
void row_label(const char* label);

// Position of `rate` in `rates`; a rate not in the list shows the first entry.
int rate_index(const std::vector<uint32_t>& rates, uint32_t rate);

}  // namespace qm_logger
