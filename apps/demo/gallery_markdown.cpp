// The gallery's Markdown page.
#include <imgui.h>

#include "gallery_app.h"
#include "qm_md/renderer.h"

namespace {

// The kit's renderer with every rendering decision left at its default.
class qmdev_gui_markdown_renderer : public qm_md::renderer {
public:
    ~qmdev_gui_markdown_renderer() override = default;
};

constexpr char k_sample[] =
    "# Markdown Rendering\n"
    "\n"
    "- Built with `imgui_md` and `MD4C`.\n"
    "- Useful for embedded help, release notes and extension inventory.\n"
    "- This demo intentionally avoids docking-only APIs.\n"
    "\n"
    "| Area | Value |\n"
    "|---|---|\n"
    "| Layer | core_ext |\n"
    "| License | MIT |\n"
    "| Publish | allowed when product needs it |\n";
// Pins the length without the terminating null, so an edit to the sample must update this number
// as well.
static_assert(sizeof k_sample - 1 == 288);

}  // namespace

void qm_gui_ext_draw_markdown() {
    // One renderer serves all gallery windows and is built when the page is first drawn.
    static qmdev_gui_markdown_renderer renderer;
    ImGui::BeginChild("qm_gui_ext_markdown_child", ImVec2(0, 260), true);
    // The end pointer stops before the terminating null, which would otherwise count as text.
    renderer.print(k_sample, k_sample + sizeof k_sample - 1);
    ImGui::EndChild();
}
