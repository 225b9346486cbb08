// The workbench's message popup drawn in a private UI context: its one button answers Enter,
// keypad Enter, Escape and Space as well as a click.
#include <gtest/gtest.h>

#include "ui_fixture.h"
#include "workbench_widgets.h"

using namespace qm_logger;

TEST(MessagePopupDraw, EnterEscapeAndSpaceCloseIt) {
    const struct {
        ImGuiKey key;
        const char* name;
    } keys[] = {{ImGuiKey_Enter, "Enter"},
                {ImGuiKey_KeyPadEnter, "keypad Enter"},
                {ImGuiKey_Escape, "Escape"},
                {ImGuiKey_Space, "Space"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.name);
        ui_fixture fx;
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[k.key] = 100 + k.key;
        message_popup popup;
        auto body = [&] { popup.draw("Cue", "Close"); };
        auto open = [] { return ImGui::IsPopupOpen("Cue##", ImGuiPopupFlags_AnyPopupId); };
        // A key held while the message appears (the one that caused it) does not close it.
        io.KeysDown[100 + k.key] = true;
        popup.show("Done");
        for (int i = 0; i < 3; ++i) fx.frame(body);
        io.KeysDown[100 + k.key] = false;
        fx.frame(body);
        ASSERT_TRUE(open());
        io.KeysDown[100 + k.key] = true;
        fx.frame(body);
        io.KeysDown[100 + k.key] = false;
        fx.frame(body);
        EXPECT_FALSE(open());
    }
}
