#pragma once
// The workbench's panel objects. Each holds the shared session, its navigation list and the
// selected navigation index.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/logger_session.h"
#include "qm_gui/text.h"
#include "workbench_widgets.h"
#include "channel_panels.h"

namespace qm_logger {

// One connected network interface; the texts belong to the device library.
struct netif_entry {
    const char* name = nullptr;
    const char* ip = nullptr;
    const char* gateway = nullptr;
    const char* mask = nullptr;
    const char* mac = nullptr;
    std::string display;  // "<n>. <name> (<ip>)"
};

class ui_netif_list {
public:
    explicit ui_netif_list(std::weak_ptr<logger_session> api);
    ~ui_netif_list();

    void draw();
    // Interface scan: lists the connected interfaces.
    void scan_interfaces();
    // Makes interface i the one the session talks through (recreates the handle).
    void choose_interface(int index);
    // Empties the list (session stopped).
    void clear();

    std::vector<netif_entry> interfaces;
    int selected_interface = -1;
    std::weak_ptr<logger_session> api;
    // Runs before an existing handle is closed and released, so that nothing stays
    // registered on it (set by the workbench).
    std::function<void()> before_handle_release;
};

class devices_panel {
public:
    explicit devices_panel(std::shared_ptr<logger_session> api);
    void draw();

    std::shared_ptr<logger_session> api;
    std::vector<nav_item> nav;
    int nav_selected = 0;
    std::unique_ptr<ui_netif_list> netifs;
};

// Key of the selected item, or "" when the index is out of range.
const std::string& selected_key(const std::vector<nav_item>& items, int selected);

}  // namespace qm_logger
