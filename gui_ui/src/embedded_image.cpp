// Embedded images drawn through one process-wide cache of loaders.
#include <memory>
#include <unordered_map>

#include "gui_ui/img_loader.h"
#include "qm_window/window_layer.h"

namespace {

struct image_cache_entry {
    qm_gui_img_loader loader;
    bool tried = false;
    bool loaded = false;
};

std::unordered_map<const unsigned char*, std::unique_ptr<image_cache_entry>>& image_cache() {
    static std::unordered_map<const unsigned char*, std::unique_ptr<image_cache_entry>> cache;
    return cache;
}

}  // namespace

void qm_gui_draw_embedded_image(const unsigned char* bytes, size_t size, float width, float height) {
    if (bytes == nullptr || size == 0) {
        ImGui::Dummy(ImVec2(width, height));
        return;
    }
    auto& slot = image_cache()[bytes];
    if (!slot) slot = std::make_unique<image_cache_entry>();
    // Loaded on an earlier renderer: load again on this one.
    if (slot->loaded && slot->loader.texture() == ImTextureID() && qm_window::active_layer() != nullptr)
        slot->tried = false;
    if (!slot->tried) {
        slot->tried = true;
        slot->loaded = slot->loader.load_from_memory(bytes, size);
    }
    if (slot->loaded && slot->loader.texture() != ImTextureID()) slot->loader.draw_image(width, height);
    else ImGui::Dummy(ImVec2(width, height));
}

void qm_gui_release_image_cache() {
    // Entries stay; a later GUI run loads its textures again on its own renderer.
    for (auto& [bytes, entry] : image_cache()) {
        (void)bytes;
        entry->loader.release_texture();
        entry->tried = false;
        entry->loaded = false;
    }
}
