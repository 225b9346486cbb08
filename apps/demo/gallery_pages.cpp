// The gallery's pages other than Markdown and Web page.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "gallery_app.h"
#include "gallery_state.h"
#include "gallery_widgets.h"
#include "qm_code_editor/code_editor.h"
#include "qm_file_dialog/file_dialog.h"
#include "qm_gizmo/gizmo.h"
#include "qm_node_editor/node_editor.h"
#include "qm_plot3d/plot3d.h"

namespace {

struct inventory_row {
    const char* extension;
    const char* layer;
    const char* licence;
    const char* status;
    const char* platforms;
};

// What this build carries: our own kits on Dear ImGui, and what it does not carry.
const inventory_row k_inventory[] = {
    {"file_dialog", "kit", "own", "enabled", "Linux (std::filesystem); Windows build planned"},
    {"markdown + MD4C", "kit", "own/MIT", "enabled", "Linux (MD4C from the system); Windows build planned"},
    {"code_editor", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"node_editor", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"gizmo", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"plot3d", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"plot", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"nodes", "kit", "own", "enabled", "Linux; Windows build planned"},
    {"remote UI client", "none", "-", "not included", "-"},
    {"embedded web view", "none", "-", "not included", "external browser through xdg-open"},
    {"UI test driver", "platform", "own", "test builds only", "Linux; item hooks in every build"},
};

// open and display must be given the same key, so both take it from here.
constexpr const char* k_file_dialog_key = "qm_gui_ext_file_dialog";

constexpr char k_code_sample[] =
    "#include <cstdint>\n"
    "\n"
    "struct SampleState {\n"
    "    int counter = 0;\n"
    "    float value = 1.0f;\n"
    "};\n";
static_assert(sizeof k_code_sample - 1 == 89);

}  // namespace

void qm_gui_ext_draw_inventory(std::string& selected_path) {
    ImGui::BeginChild("qm_gui_ext_status_list", ImVec2(0, 340), true, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::TextUnformatted("Extension              Layer      License  Status                    Platforms");
    ImGui::Separator();
    char line[640];
    for (const inventory_row& r : k_inventory) {
        // Field widths follow the heading: 22 characters plus a space put Layer at column 23, and
        // 10 plus a space put License at column 34. Change both together. The columns line up only
        // in a fixed-width font, and snprintf would cut a row longer than the buffer.
        std::snprintf(line, sizeof line, "%-22s %-10s %-8s %-25s %s", r.extension, r.layer, r.licence,
                      r.status, r.platforms);
        ImGui::TextUnformatted(line);
    }
    ImGui::EndChild();
    qm_gui_ext_separator_text("File dialog");

    qm_file_dialog::dialog& dialog = qm_file_dialog::dialog::instance();
    if (ImGui::Button("Open file dialog###qm_gui_ext_open_file_dialog")) {
        qm_file_dialog::config cfg;
        cfg.path = ".";
        cfg.count_selection_max = 1;
        cfg.flags = qm_file_dialog::flag_modal | qm_file_dialog::flag_hide_column_type;
        dialog.open(k_file_dialog_key, "Open a file", ".cpp,.h,.md,.*", cfg);
    }
    if (!selected_path.empty()) ImGui::TextWrapped("Selected: %s", selected_path.c_str());
    // Called on each draw, not just after the button, since the dialog stays open across frames. A
    // true result means it has finished: the path is taken only on OK, so cancelling keeps the
    // earlier selection, and close runs either way.
    if (dialog.display(k_file_dialog_key, ImVec2(720, 420), ImVec2(FLT_MAX, FLT_MAX))) {
        if (dialog.is_ok()) selected_path = dialog.file_path_name();
        dialog.close();
    }
}

// Builds the editor at the first draw and then only renders it. Setting the sample text again on
// later frames would overwrite what the user typed.
void qm_gui_ext_draw_text_editor() {
    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    if (!st.code_editor_ready) {
        st.code_editor = std::make_unique<qm_code_editor::editor>();
        st.code_editor->set_language(qm_code_editor::language::cpp());
        st.code_editor->set_text(k_code_sample);
        st.code_editor_ready = true;
    }
    st.code_editor->render("qm_gui_ext_text_editor", ImVec2(0, 260), true);
}

// Draws a fixed pair of nodes in an editor created on first use. Nodes 1 and 4, pins 2 and 3 and
// link 100 all have different ids; keep new ones distinct too.
void qm_gui_ext_draw_node_editor() {
    namespace ne = qm_node_editor;
    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    if (st.node_editor == nullptr) {
        ne::config cfg;
        cfg.settings_file = nullptr;
        st.node_editor = ne::create_editor(&cfg);
    }
    ne::set_current_editor(st.node_editor);
    ne::begin("qm_gui_ext_node_editor", ImVec2(0, 280));
    // Start positions are set once, inside the begin and end pair, so that later drags by the user
    // are kept.
    if (!st.node_positions_placed) {
        ne::set_node_position(1, ImVec2(40, 60));
        ne::set_node_position(4, ImVec2(320, 100));
        st.node_positions_placed = true;
    }
    ne::begin_node(1);
    ImGui::TextUnformatted("Source");
    ne::begin_pin(2, ne::pin_kind::output);
    ImGui::TextUnformatted("value ->");
    ne::end_pin();
    ne::end_node();
    ne::begin_node(4);
    ImGui::TextUnformatted("Processor");
    ne::begin_pin(3, ne::pin_kind::input);
    ImGui::TextUnformatted("-> input");
    ne::end_pin();
    ne::end_node();
    // Joins the output pin 2 to the input pin 3. The link is submitted anew each frame and is not
    // stored in the shared state.
    ne::link(100, 2, 3, ImVec4(1, 1, 1, 1), 1.0f);
    ne::end();
    // Clears the current editor, so each use has to select its own first.
    ne::set_current_editor(nullptr);
}

// Paints a backdrop, then lays grid, cube and gizmo over the same rectangle. The object matrix
// lives in the shared state, so a move made in one window appears in the others.
void qm_gui_ext_draw_imguizmo() {
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    ImGui::BeginChild("qm_gui_ext_imguizmo_child", ImVec2(0, 260), true);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = avail.x;
    // The height is at least 220 even when the child has less room left.
    const float h = std::max(avail.y, 220.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 corner(origin.x + w, origin.y + h);
    dl->AddRectFilled(origin, corner, IM_COL32(28, 32, 38, 255));
    dl->AddRect(origin, corner, IM_COL32(120, 130, 145, 255), 0.0f, 0, 1.0f);
    float projection[16];
    // The aspect ratio follows the rectangle, so 720 by 240 gives 3. An empty area falls back to
    // 1, which avoids a division by zero.
    qm_gui_ext_gizmo_projection(w > 0.0f && h > 0.0f ? w / h : 1.0f, projection);
    qm_gizmo::begin_frame();
    qm_gizmo::set_orthographic(false);
    qm_gizmo::set_drawlist(dl);
    // Uses the backdrop's origin and size, so the projected scene and the painted area coincide.
    qm_gizmo::set_rect(origin.x, origin.y, w, h);
    qm_gizmo::draw_grid(st.gizmo_view, projection, identity, 4.0f);
    qm_gizmo::draw_cubes(st.gizmo_view, projection, st.gizmo_object, 1);
    // Writes the moved matrix back into gizmo_object. The cube was drawn just before, so it
    // follows in the next frame.
    qm_gizmo::manipulate(st.gizmo_view, projection, qm_gizmo::translate, qm_gizmo::local, st.gizmo_object);
    // Draw list calls do not advance the layout cursor; this item reserves the space they cover.
    ImGui::Dummy(ImVec2(w, h));
    ImGui::EndChild();
}

// Needs the plot context that gallery_kit_hooks creates along with the UI context.
void qm_gui_ext_draw_implot3d() {
    qm_gui_ext_shared_state& st = qm_gui_ext_state();
    if (!st.helix_ready) {
        // Angles run from 0 to 0.18 * 95 = 17.1 radians, about 2.7 turns, while z climbs from -2
        // at i = 0 through 0 at i = 48 to about 1.96 at i = 95. The count 96 must match the arrays
        // in the shared state.
        for (int i = 0; i < 96; ++i) {
            st.helix_x[i] = std::cos(0.18f * static_cast<float>(i));
            st.helix_y[i] = std::sin(0.18f * static_cast<float>(i));
            st.helix_z[i] = static_cast<float>(i - 48) / 24.0f;
        }
        st.helix_ready = true;
    }
    // When begin_plot returns false nothing has been opened, so end_plot is skipped.
    if (!qm_plot3d::begin_plot("Helix###qm_gui_ext_implot3d", ImVec2(-1, 280))) return;
    qm_plot3d::plot_line("trajectory", st.helix_x, st.helix_y, st.helix_z, 96);
    qm_plot3d::plot_scatter("samples", st.helix_x, st.helix_y, st.helix_z, 96);
    qm_plot3d::end_plot();
}

// Shows fixed text only; no connection is made and no state is read.
void qm_gui_ext_draw_remote_ui() {
    ImGui::TextWrapped(
        "netImgui client source is staged but disabled by default. The next step is to add a host lifecycle "
        "wrapper for Startup, ConnectToApp, Disconnect and Shutdown.");
    ImGui::BulletText("Default server port: 8888");
    ImGui::BulletText("Default client listen port: 8889");
    ImGui::BulletText("This is remote ImGui draw-data transport, not HTTP browser access.");
}
