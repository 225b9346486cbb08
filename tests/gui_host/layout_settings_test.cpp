// The layout file as the GUI thread hands it to Dear ImGui: table sections with a column count
// the library cannot hold are left out (one made it write out of bounds), the rest is kept.
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "layout_settings.h"

namespace {

using namespace std::string_literals;

TEST(LayoutSettings, TableSectionsWithImpossibleColumnCountsAreLeftOut) {
    const std::string window = "[Window][Logger]\nPos=10,20\nSize=300,200\n";
    struct row {
        std::string header;
        bool kept;
    } rows[] = {
        {"[Table][0x12345678,3]", true},
        {"[Table][0xABCDEF01,64]", true},
        {"[Table][0x1, 7]", true},
        {"[Table][0x12345678,65]", false},
        {"[Table][0x12345678,234111111]", false},
        {"[Table][0x12345678,-1]", false},
        {"[Table][0x12345678,0]", false},
        {"[Table][0x12345678,3\0]"s, true},
        {"[Table][0x12345678]", false},
        {"[Table\0x][0x1,99999]"s, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.header);
        const std::string section = r.header + "\nRefScale=13\nColumn 0  Width=50\n";
        const std::string out = usable_layout_settings(window + section + "\r" + window);
        EXPECT_EQ(out, r.kept ? window + section + "\r" + window : window + window);
    }
    // Not a section header for the library, so it does not end the table section before it.
    EXPECT_EQ(usable_layout_settings("[Table][0x1,999]\n[Window\nPos=1,1\n[Window][A]\n"), "[Window][A]\n");
}

// The input that made the library write out of bounds, loaded the way the GUI thread loads it.
TEST(LayoutSettings, HostileFileLoadsAndTheNextFrameDrawsATable) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    const std::string hostile =
        "[Table][0x12345678,234111111\x98\x41]\nR 1111\n[Table][0x12345678,2]\nColumn 1  Weight=1\n";
    const std::string usable = usable_layout_settings(hostile);
    ImGui::LoadIniSettingsFromMemory(usable.c_str(), usable.size());
    ImGui::NewFrame();
    ImGui::Begin("w");
    if (ImGui::BeginTable("t", 2)) ImGui::EndTable();
    ImGui::End();
    ImGui::Render();
    ImGui::DestroyContext(ctx);
}

}  // namespace
