// The navigation helper the panels share.
#include "panels.h"

#include <imgui.h>

#include "qm_gui/text.h"

namespace qm_logger {

const std::string& selected_key(const std::vector<nav_item>& items, int selected) {
    static const std::string none;
    if (selected < 0 || selected >= static_cast<int>(items.size())) return none;
    return items[static_cast<size_t>(selected)].key;
}

}  // namespace qm_logger
