#pragma once
// Small pieces every workbench panel shares: the navigation list, the modal message, the
// progress window and the toolbar's icon button.
#include <string>
#include <vector>

#include "qm_gui/text.h"

class qm_gui_img_loader;

namespace qm_logger {

struct nav_item {
    std::string key;           // page name the panel compares against
    const qm_gui_text* label;  // text shown in the list, in the module's language
};

// Bordered list of a panel's pages under the "Options" node; clicking an item selects it.
void option_nav(const std::vector<nav_item>& items, int& selected, qm_gui_language language);

struct message_popup {
    bool open_request = false;
    int centre_frames = 0;
    std::string text;

    // Shows `message` on the next draw.
    void show(std::string message) {
        text = std::move(message);
        open_request = true;
        centre_frames = 4;
    }
    void draw(const char* title, const char* button_label);
};

struct progress_window {
    bool open = false;
    bool centre_request = false;
    std::string text;
    float fraction = 0.0f;

    void draw(const char* title, const char* button_label);
};

// Toolbar button: icon, 16 px gap, label. True on the frame it is clicked.
bool image_button(const char* label, qm_gui_img_loader& icon, float icon_side, bool selected);

}  // namespace qm_logger
