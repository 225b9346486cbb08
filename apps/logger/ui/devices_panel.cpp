// The Devices panel: network interfaces, device scan and device choice.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "qm_gui/text_logger.h"
#include "qmdev_base.h"
#include "gui_host/host.h"
#include "gui_ui/widgets.h"
#include "logger_module.h"
#include "panels.h"
#include "qm_gui/text.h"

namespace qm_logger {

namespace {

// The interface texts are library pointers that start as null, and neither std::string
// concatenation nor a %s format may be given a null pointer.
const char* or_empty(const char* s) { return s ? s : ""; }

}  // namespace

// The session argument has been moved from by the time netifs is built, so the list is made from
// the api member, which is declared and therefore initialised first. The list keeps just a weak
// reference; the panel holds the shared one.
devices_panel::devices_panel(std::shared_ptr<logger_session> session)
    : api(std::move(session)),
      nav{{"ethernet", &qm_gui_txt::ethernet}},
      netifs(std::make_unique<ui_netif_list>(api)) {}

void devices_panel::draw() {
    // A null session still draws the navigation, in English, because logger_language accepts a
    // null module.
    option_nav(nav, nav_selected, logger_language(api ? api->module : nullptr));
    ImGui::SameLine();
    if (selected_key(nav, nav_selected) == "ethernet" && netifs) netifs->draw();
}

ui_netif_list::ui_netif_list(std::weak_ptr<logger_session> session) : api(std::move(session)) {}

ui_netif_list::~ui_netif_list() = default;

// The selection is an index into the list, so both are reset together. The session's handle and
// devices are left as they are.
void ui_netif_list::clear() {
    interfaces.clear();
    selected_interface = -1;
}

// The old list is dropped before the library is asked, so a failed count leaves an empty list and
// no selection rather than stale entries.
void ui_netif_list::scan_interfaces() {
    clear();
    uint16_t n = 0;
    if (qmdev_api_get_netif_cnt(&n) != 0) return;
    for (uint16_t j = 0; j < n; ++j) {
        // Starting at 0 means an interface whose status call writes nothing is skipped as not
        // connected.
        uint8_t status = 0;
        qmdev_api_get_netif_connect_status(j, &status);
        if (status == 0) continue;
        netif_entry e;
        qmdev_api_get_netif_name(j, &e.name);
        qmdev_api_get_netif_ip(j, &e.ip);
        qmdev_api_get_netif_gw(j, &e.gateway);
        qmdev_api_get_netif_mask(j, &e.mask);
        qmdev_api_get_netif_mac(j, &e.mac);
        // The number is the position in this filtered list, not the library's index: with
        // interfaces 0 and 2 connected, the second is shown as "1.". It has to be formed before
        // the push, while size() still equals the new entry's index.
        e.display = std::to_string(interfaces.size()) + ". " + or_empty(e.name) + " (" + or_empty(e.ip) + ")";
        interfaces.push_back(std::move(e));
    }
}

// Replaces the session's handle in a fixed order: run the release hook, close, destroy, forget the
// old devices, create. Picking the interface already selected goes through the same steps, so it
// also closes an open device. An index out of range or an expired session changes nothing.
void ui_netif_list::choose_interface(int index) {
    const std::shared_ptr<logger_session> session = api.lock();
    if (!session || index < 0 || index >= static_cast<int>(interfaces.size())) return;
    selected_interface = index;
    // The hook must run while the handle is still valid, since it removes what is registered on
    // it.
    if (session->handle != 0 && before_handle_release) before_handle_release();
    // Closing comes before destroying, and the flag is cleared at once so that no later code takes
    // the session for open.
    if (session->opened) {
        qmdev_api_close(session->handle);
        session->opened = false;
    }
    if (session->handle != 0) {
        qmdev_api_destory(session->handle);
        session->handle = 0;
    }
    // The devices were found through the handle just released, so the list, the selection and the
    // device information go with it. The list stays empty until the next device scan.
    session->devices.clear();
    session->selected = 0;
    session->selected_info = device_info{};
    create_config cfg = make_create_config(interfaces[static_cast<size_t>(index)].name);
    const int r = qmdev_api_create(&cfg, &session->handle, 0);
    // Success needs both a zero result and a non-zero handle.
    if (r != 0 || session->handle == 0) {
        // A failed create leaves no handle behind, even one the library wrote.
        if (session->handle != 0) qmdev_api_destory(session->handle);
        session->handle = 0;
        // The interface list itself stays, so another entry can be tried; the panel shows "NetIf:
        // ?" until one succeeds.
        selected_interface = -1;
        session->devices.clear();
    }
}

void ui_netif_list::draw() {
    const std::shared_ptr<logger_session> session = api.lock();
    if (!session) return;
    const qm_gui_language lang = logger_language(session->module);

    // ImGui wants EndChild for each BeginChild, whatever it returned, so the EndChild calls stand
    // outside the if blocks. EndListBox is the opposite and belongs inside.
    if (ImGui::BeginChild("OptionEthernetPanel", ImVec2(0, 0), true)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::available_netlf, lang));
        ImGui::SameLine();
        // While a scan or an open runs on the handle, nothing here may replace it.
        const bool device_call = session->device_call_running();
        ImGui::BeginDisabled(device_call);
        const std::string scan_netif = std::string(qm_gui_tr(qm_gui_txt::scan, lang)) + "##ScanNetIf";
        // The flag is tested again beside the disabled state, so a scan does not depend on the
        // widget alone refusing the click.
        if (qm_gui_main_button(scan_netif.c_str()) && !device_call) scan_interfaces();

        const float list_h = ImGui::GetMainViewport()->WorkSize.y / 4.0f;
        if (ImGui::BeginChild("NetIfList", ImVec2(0, list_h), true)) {
            if (interfaces.empty()) {
                ImGui::TextColored(ImVec4(0.4039f, 0.4039f, 0.4039f, 1), "%s",
                                   qm_gui_tr(qm_gui_txt::scan_network_interfaces, lang));
            } else {
                // The click is remembered and acted on after the loop, so the handle is replaced
                // once the rows are drawn, at most once a frame.
                int clicked = -1;
                for (size_t i = 0; i < interfaces.size(); ++i) {
                    const netif_entry& e = interfaces[i];
                    ImGui::PushID(static_cast<int>(i));
                    if (qm_gui_selectable(e.display.c_str(), static_cast<int>(i) == selected_interface)) {
                        clicked = static_cast<int>(i);
                    }
                    if (ImGui::IsItemHovered()) {
                        ImGui::BeginTooltip();
                        ImGui::Text("Name: %s", or_empty(e.name));
                        ImGui::Text("IP: %s", or_empty(e.ip));
                        ImGui::Text("Gateway: %s", or_empty(e.gateway));
                        ImGui::Text("Mask: %s", or_empty(e.mask));
                        ImGui::Text("MAC: %s", or_empty(e.mac));
                        ImGui::EndTooltip();
                    }
                    ImGui::PopID();
                }
                if (clicked >= 0 && !device_call) choose_interface(clicked);
            }
        }
        ImGui::EndChild();
        ImGui::EndDisabled();

        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(qm_gui_tr(qm_gui_txt::available_devices, lang));
        ImGui::SameLine();
        // Read after the interface list on purpose: choose_interface may have closed the device
        // earlier in this same frame.
        const bool open = session->opened;
        const bool locked = open || device_call;
        const std::string scan_dev = std::string(qm_gui_tr(qm_gui_txt::scan, lang)) + "##ScanDevices";
        ImGui::BeginDisabled(locked);
        if (qm_gui_main_button(scan_dev.c_str()) && !locked && !interfaces.empty()) {
            // The callback captures nothing, so it stays valid even if this panel is gone when it
            // runs.
            session->begin_scan([] { gui_host_request_frame(); });
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        // The bounds test covers the -1 left by a cleared list or a failed create.
        if (selected_interface >= 0 && selected_interface < static_cast<int>(interfaces.size())) {
            ImGui::Text(" NetIf: %s", interfaces[static_cast<size_t>(selected_interface)].display.c_str());
        } else {
            ImGui::TextUnformatted(" NetIf: ?");
        }

        if (ImGui::BeginChild("DevicesList", ImVec2(0, 0), true)) {
            ImGui::BeginDisabled(locked);
            if (ImGui::BeginListBox("##Devices List", ImVec2(-1, -1))) {
                // While a scan runs a placeholder row is drawn and the device list is not read.
                if (session->scan_running()) {
                    ImGui::Selectable(qm_gui_tr(qm_gui_txt::scanning_devices, lang), false);
                } else if (session->devices.empty()) {
                    ImGui::Selectable(qm_gui_tr(qm_gui_txt::no_devices, lang), false);
                } else {
                    int picked = -1;
                    for (size_t k = 0; k < session->devices.size(); ++k) {
                        const std::string label = device_list_label(session->devices[k]);
                        // Two devices may have the same label; the index keeps their ImGui IDs
                        // apart.
                        ImGui::PushID(static_cast<int>(k));
                        // Plain selectables would paint the chosen device white on white.
                        if (qm_gui_selectable(label.c_str(), static_cast<int>(k) == session->selected)) {
                            picked = static_cast<int>(k);
                        }
                        ImGui::PopID();
                    }
                    // The choice is applied after the loop, so select_device cannot disturb the
                    // list while it is being walked.
                    if (picked >= 0 && !locked) session->select_device(picked);
                }
                ImGui::EndListBox();
            }
            ImGui::EndDisabled();
        }
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

}  // namespace qm_logger
