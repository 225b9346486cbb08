// The workbench: toolbar, panel switch and the session's Start and Stop.
#include "ui_workbench.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "qm_gui/text_logger.h"
#include "qmdev_base.h"
#include "gui_host/host.h"
#include "images/logger_icons.h"
#include "logger_module.h"
#include "qm_gui/text.h"

namespace qm_logger {

namespace {

void load_icon(qm_gui_img_loader& loader, const embedded_image& image) {
    loader.load_from_memory(image.bytes, image.size);
}

}  // namespace

// The five panels share one session object through `api`, so a change one of them makes to the
// session is seen by the others and by the toolbar.
ui_workbench::ui_workbench(qm_gui_logger* owner)
    : module(owner), api(std::make_shared<logger_session>(owner)) {
    devices = std::make_unique<devices_panel>(api);
    can = std::make_unique<ui_can_config>(api);
    lin = std::make_unique<ui_lin_config>(api);
    logger = std::make_unique<ui_logger>(api);
    gps = std::make_unique<ui_gps_trace>(api);
    // Choosing another interface while a session is open drops the callbacks first.
    devices->netifs->before_handle_release = [this] {
        if (logger) logger->stop_device_link();
    };
    load_icon(icon_devices, logger_icon_devices());
    load_icon(icon_can, logger_icon_can());
    load_icon(icon_lin, logger_icon_lin());
    load_icon(icon_logger, logger_icon_logger());
    load_icon(icon_gps, logger_icon_gps());
    load_icon(icon_start_idle, logger_icon_start_idle());
    load_icon(icon_start_busy, logger_icon_start_busy());
    load_icon(icon_stop_active, logger_icon_stop_active());
    load_icon(icon_stop_idle, logger_icon_stop_idle());
}

ui_workbench::~ui_workbench() {
    // Members then go in reverse order: icons, gps, logger (joins its threads), lin, can,
    // devices, message, and last our hold on the session.
    close_session();
}

qm_gui_language ui_workbench::language() const { return logger_language(module); }

bool ui_workbench::begin_open() {
    if (!api || api->opened || api->device_call_running()) return false;
    const qm_gui_language lang = language();
    // The callback only asks for a frame. The result itself is collected in the frame loop by
    // service_device_calls, or by open_session after its wait.
    if (!api->begin_open(true, [] { gui_host_request_frame(); })) {
        message.show(qm_gui_tr(qm_gui_txt::scan_device_first, lang));
        return false;
    }
    open_progress.text = qm_gui_tr(qm_gui_txt::opening_device, lang);
    // Indexing with `selected` relies on the begin_open above having succeeded, so this line must
    // stay behind that check.
    open_progress.text += "\n" + device_list_label(api->devices[static_cast<size_t>(api->selected)]);
    open_progress.fraction = 0.0f;
    open_progress.open = true;
    open_progress.centre_request = true;
    return true;
}

// Without a frame loop nobody would call service_device_calls, so this waits for the call and
// collects the result itself. finish_open returns nothing, which is why success is read from
// `api->opened`.
int ui_workbench::open_session() {
    if (!api) return -1;
    if (api->opened) return 0;
    if (!begin_open()) return -1;
    api->wait_device_call();
    finish_open();
    return api->opened ? 0 : -1;
}

// An empty optional means there is no open result to take, and then the progress window and the
// message stay as they are. A result of 0 attaches the logger's callbacks, a cancelled open ends
// without a message, and other codes are appended to the failure text.
void ui_workbench::finish_open() {
    const std::optional<int> r = api->finish_open();
    if (!r) return;
    open_progress.open = false;
    const qm_gui_language lang = language();
    if (*r == 0) {
        if (logger) logger->attach_device_link();
        message.show(qm_gui_tr(qm_gui_txt::open_device_succeed, lang));
    } else if (*r != QMDEV_ERR_CANCELLED) {
        message.show(std::string(qm_gui_tr(qm_gui_txt::open_device_fail, lang)) + std::to_string(*r));
    }
    device_opened = api->opened;
}

// In the frame loop results are collected only behind this first test, so device_call_running has
// to stay true until finish_open or finish_scan has taken them.
void ui_workbench::service_device_calls() {
    if (!api || !api->device_call_running()) return;
    // The progress window closed by its Cancel (or its close box) abandons the open.
    if (api->open_running() && !open_progress.open) api->cancel_device_call();
    open_progress.fraction = api->open_progress();
    finish_open();
    api->finish_scan();
    // Frames keep coming while a call runs; its end wakes an idle window as well.
    gui_host_request_frame();
}

// The order matters: running calls end, the logger's callbacks go, the interface list is emptied,
// and only then is the handle closed. Calling it with nothing open is allowed, because the close
// depends on `opened`, which is cleared right after so that one open gets one close.
void ui_workbench::close_session() {
    if (!api) return;
    // An open or scan in flight ends first, so that nothing outlives the session's handle.
    api->end_device_calls();
    open_progress.open = false;
    if (logger) logger->stop_device_link();
    if (devices && devices->netifs) devices->netifs->clear();
    if (api->opened) {
        qmdev_api_close(api->handle);
        api->opened = false;
    }
    api->devices.clear();
}

void ui_workbench::draw() {
    // Refreshed before the toolbar, which chooses its enabled buttons and icons from this copy.
    device_opened = api && api->opened;
    draw_toolbar();
    // Runs after the toolbar and before the popups, so a Start pressed in this frame is already
    // serviced and a message raised here is drawn in the same frame.
    service();

    const qm_gui_language lang = language();
    message.draw(qm_gui_tr(qm_gui_txt::cue, lang), qm_gui_tr(qm_gui_txt::close, lang));
    open_progress.draw(qm_gui_tr(qm_gui_txt::progress, lang), qm_gui_tr(qm_gui_txt::cancel, lang));

    if (ImGui::BeginChild("##loggerPanel", ImVec2(0, 0), false)) {
        switch (panel) {
        case panel_devices:
            if (devices) devices->draw();
            break;
        case panel_can:
            if (can) can->draw(lang);
            break;
        case panel_lin:
            if (lin) lin->draw();
            break;
        case panel_logger:
            if (logger) logger->draw_panel();
            break;
        case panel_gps:
            if (gps) gps->draw(lang);
            break;
        default: break;
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stays outside the if.
    ImGui::EndChild();
}

void ui_workbench::service() {
    service_device_calls();
    if (logger) {
        // The services run on frames: while they have work, the window keeps its frame rate.
        const bool pending = logger->work_pending();
        logger->export_queue_service();
        logger->config_transfer_service();
        logger->file_request_service();
        // Work is sampled before and after the services. The first sample gives work that ended
        // just now one more frame to show its result, the second catches work that is still going
        // on.
        if (pending || logger->work_pending()) gui_host_request_frame();
    }
    // Comes last, so the export service has already run in this frame when close_lost_session asks
    // whether an export is still busy.
    if (api && api->opened && api->link_lost()) close_lost_session();
}

// While an export is busy this returns with the session still open, so service calls it again on
// later frames until the export is done.
void ui_workbench::close_lost_session() {
    // The export ends first, so that it keeps what arrived and reports the loss itself.
    if (logger && logger->export_busy()) return;
    // Read before close_session stops the logger's link. If the export already named the lost
    // link, the general message below is left out and the user is told once.
    const bool reported = logger && logger->worker.status().failure == failure_link_lost;
    close_session();
    device_opened = false;
    if (!reported) message.show(qm_gui_tr(qm_gui_txt::connection_lost, language()));
}

// Sizes follow the window. With W = 1200, H = 700, a font of 16 and a vertical padding of 4, side
// is 50, button_h is 74 and band is max(74, 100) = 100, so the row starts at x = 10, y = 32 + 13 =
// 45.
void ui_workbench::draw_toolbar() {
    const ImVec2 win_pos = ImGui::GetWindowPos();
    const ImVec2 win_size = ImGui::GetWindowSize();
    const float W = win_size.x;
    const float H = win_size.y;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float fp_y = style.FramePadding.y;
    const float F = ImGui::GetFontSize();
    const float side = W / 24.0f;
    const float button_h = 2.0f * fp_y + F + side;
    const float band = std::max(button_h, H / 7.0f);
    const float title_h = 32.0f;

    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(win_pos.x, win_pos.y + title_h),
                                              ImVec2(win_pos.x + W, win_pos.y + title_h + band),
                                              ImGui::GetColorU32(ImVec4(1, 1, 1, 1)));
    ImGui::SetCursorPos(ImVec2(W / 120.0f, title_h + (band - button_h) / 2.0f));

    const qm_gui_language lang = language();
    const float gap = 20.0f;

    // Start (also held while an open or a scan runs)
    const bool start_held = device_opened || (api && api->device_call_running());
    ImGui::BeginDisabled(start_held);
    if (image_button(qm_gui_tr(qm_gui_txt::start, lang), start_held ? icon_start_busy : icon_start_idle, side,
                     false)) {
        begin_open();
    }
    ImGui::EndDisabled();
    ImGui::SameLine(0, gap);

    // Stop
    const bool stop_enabled = device_opened;
    ImGui::BeginDisabled(!stop_enabled);
    if (image_button(qm_gui_tr(qm_gui_txt::stop, lang), stop_enabled ? icon_stop_active : icon_stop_idle,
                     side, false)) {
        close_session();
        // close_session leaves this copy alone, so it is cleared here. Otherwise it would stay
        // true until the next draw.
        device_opened = false;
    }
    ImGui::EndDisabled();
    ImGui::SameLine(0, gap);

    struct panel_button {
        const char* label;
        qm_gui_img_loader* icon;
        int value;
    };
    const panel_button buttons[] = {
        {qm_gui_tr(qm_gui_txt::devices, lang), &icon_devices, panel_devices},
        {"CAN/CAN FD", &icon_can, panel_can},
        {"LIN", &icon_lin, panel_lin},
        {qm_gui_tr(qm_gui_txt::logger, lang), &icon_logger, panel_logger},
        {"GPS", &icon_gps, panel_gps},
    };
    for (const panel_button& b : buttons) {
        if (image_button(b.label, *b.icon, side, panel == b.value)) panel = b.value;
        ImGui::SameLine(0, gap);
    }
    // The last SameLine keeps the cursor on the button row. NewLine ends that row, and the next
    // line then places the panel just below the band, at y = 132 in the example above.
    ImGui::NewLine();
    ImGui::SetCursorPos(ImVec2(W / 120.0f, title_h + band));
}

}  // namespace qm_logger
