// The workbench in the real window (or the headless window layer) driven by the UI test driver:
// starting it as the launcher does and finding items (screenshots in qm_test/screenshots.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "gui_host/host.h"
#include "logger_module.h"
#include "qm_gui/text.h"
#include "qm_gui/text_logger.h"
#include "qm_ui_driver/ui_driver.h"
#include "qmdev_gui.h"
#include "qm_test/screenshots.h"

namespace qm_test {

// What the launcher does to show the workbench: hand over its command line, run the GUI.
inline bool start_logger_gui() {
    static char prog[] = "Mivor";
    static char app[] = "qm_gui_logger";
    static char* argv[] = {prog, app, nullptr};
    return qmdev_gui_set_init_info(2, argv, nullptr) == 0 && qmdev_gui_app_run("", nullptr) == 0;
}

inline std::shared_ptr<qm_gui_logger> running_logger() {
    for (const auto& m : qmdev_gui_host::instance().running_modules()) {
        if (auto l = std::dynamic_pointer_cast<qm_gui_logger>(m)) return l;
    }
    return nullptr;
}

// Starts the workbench as above, waits for it in its start language and switches it to
// English; null when it never showed.
inline std::shared_ptr<qm_gui_logger> start_logger_gui_in_english(qm_ui_driver::ui_driver& d) {
    using std::chrono::milliseconds;
    if (!start_logger_gui() ||
        !d.find(qm_gui_tr(qm_gui_txt::devices, qm_gui_lang_zh_cn), milliseconds(15000)))
        return nullptr;
    auto module = running_logger();
    if (!module || !module->workbench) return nullptr;
    module->set_pending_language(qm_gui_lang_en);
    return d.find("Devices", milliseconds(5000)) ? module : nullptr;
}

// The first visible item whose full label contains `part`, waiting frames for it up to `limit`.
inline std::optional<qm_ui_driver::item_info> find_containing(
    qm_ui_driver::ui_driver& d, const std::string& part,
    std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        for (const auto& it : d.items()) {
            if (it.label.find(part) != std::string::npos && it.visible()) return it;
        }
        d.wait_frames(1, std::chrono::milliseconds(1000));
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

// Waits for the GUI to report itself closed; true when it did within `limit`.
inline bool wait_gui_closed(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int closed = 0;
    qmdev_gui_is_closed(&closed);
    while (!closed && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qmdev_gui_is_closed(&closed);
    }
    return closed == 1;
}

// Opens a combo and picks an entry, a frame to settle after each click.
inline bool pick(qm_ui_driver::ui_driver& d, const std::string& combo, const std::string& entry) {
    return d.click(combo) && d.wait_frames(2) && d.click(entry) && d.wait_frames(2);
}

}  // namespace qm_test
