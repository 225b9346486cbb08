// Settings file of a node editor: one "view" line and one "node" line per node.
#include <fstream>
#include <sstream>

#include "editor_state.h"

namespace qm_node_editor {

// Returns false, leaving the context as it was, when there is no file name or the file cannot be
// opened. A line of unknown kind or with missing numbers is skipped alone, and of two lines for
// one id the later wins.
bool load_settings(editor_context& ctx) {
    if (ctx.settings_file.empty()) return false;
    std::ifstream in(ctx.settings_file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "view") {
            float sx = 0, sy = 0, zoom = 1;
            // The mouse mapping divides by the zoom, so zero or less is refused, and the scroll of
            // that line with it.
            if (fields >> sx >> sy >> zoom && zoom > 0.0f) {
                ctx.scroll = ImVec2(sx, sy);
                ctx.zoom = zoom;
            }
        } else if (kind == "node") {
            int id = 0;
            float x = 0, y = 0;
            if (fields >> id >> x >> y) ctx.nodes[id].pos = ImVec2(x, y);
        }
    }
    return true;
}

// Writes each entry of ctx.nodes, drawn lately or not, so a position outlives frames that skip its
// node.
bool save_settings(const editor_context& ctx) {
    if (ctx.settings_file.empty()) return false;
    std::ofstream out(ctx.settings_file, std::ios::trunc);
    if (!out) return false;
    out << "view " << ctx.scroll.x << ' ' << ctx.scroll.y << ' ' << ctx.zoom << '\n';
    for (const auto& [id, n] : ctx.nodes) out << "node " << id << ' ' << n.pos.x << ' ' << n.pos.y << '\n';
    return static_cast<bool>(out);
}

}  // namespace qm_node_editor
