#pragma once
// Root object of one logger module: the session, the panels, the toolbar.
#include <memory>

#include "device/logger_session.h"
#include "gui_ui/img_loader.h"
#include "panels.h"
#include "ui_logger.h"
#include "workbench_widgets.h"

class qm_gui_logger;

namespace qm_logger {

enum workbench_panel : int {
    panel_none = 0,
    panel_devices = 1,
    panel_can = 2,
    panel_lin = 3,
    panel_logger = 4,
    panel_gps = 5,
};

class ui_workbench {
public:
    explicit ui_workbench(qm_gui_logger* module);
    ~ui_workbench();
    ui_workbench(const ui_workbench&) = delete;
    ui_workbench& operator=(const ui_workbench&) = delete;

    void draw();
    // Each frame's work besides drawing: the export, transfer and file services, and the end
    // of a session whose connection was lost.
    void service();
    // Start: begins opening the session on the selected device on a thread of its own and
    // shows `open_progress` until it ends (its Cancel abandons the open). False when nothing
    // was started: already open, a device call still runs, or no device (said in `message`).
    bool begin_open();
    // Start for callers without a frame loop: opens and waits; 0 on success (or already
    // open), -1 otherwise. The outcome goes to `message`.
    int open_session();
    // Stop: removes the callbacks, empties the interface and device lists, closes the device.
    void close_session();

    qm_gui_language language() const;

    qm_gui_logger* module;
    std::shared_ptr<logger_session> api;
    message_popup message;
    progress_window open_progress;  // shown while an open runs
    std::unique_ptr<devices_panel> devices;
    std::unique_ptr<ui_can_config> can;
    std::unique_ptr<ui_lin_config> lin;
    std::unique_ptr<ui_logger> logger;
    std::unique_ptr<ui_gps_trace> gps;
    qm_gui_img_loader icon_devices;
    qm_gui_img_loader icon_can;
    qm_gui_img_loader icon_lin;
    qm_gui_img_loader icon_logger;
    qm_gui_img_loader icon_gps;
    qm_gui_img_loader icon_start_idle;
    qm_gui_img_loader icon_start_busy;
    qm_gui_img_loader icon_stop_active;
    qm_gui_img_loader icon_stop_idle;
    int panel = panel_devices;
    bool device_opened = false;

private:
    void draw_toolbar();
    // The end of a finished open or scan, taken between frames; the progress window's Cancel.
    void service_device_calls();
    void finish_open();
    // The connection of the open session was lost: back to the state before Start once a
    // running export has ended.
    void close_lost_session();
};

}  // namespace qm_logger
