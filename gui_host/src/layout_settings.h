// The layout file "imgui.ini" as the GUI thread hands it to Dear ImGui.
#pragma once
#include <string>
#include <string_view>

// The file's text without the table sections this Dear ImGui cannot take: a column count
// outside 1-64 makes it compute the size of the table's record with an overflow and write
// out of bounds. Every other line is kept as it is.
std::string usable_layout_settings(std::string_view text);
