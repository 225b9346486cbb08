#pragma once
// Embedded raster images (PNG and whatever else the decoder reads) as textures Dear ImGui can
// draw. Textures go through the window layer of the running GUI thread. A loader filled on
// another thread keeps the decoded pixels and uploads them on its first draw.
#include <imgui.h>

#include <cstddef>
#include <vector>

namespace qm_window {
class window_layer;
}

class qm_gui_img_loader_i {
public:
    virtual ~qm_gui_img_loader_i() = default;
    // Decodes an image file held in memory and creates its texture, replacing any previous
    // one. True when the image is usable (a texture exists or waits for its first draw).
    virtual bool load_from_memory(const unsigned char* bytes, size_t byte_count) = 0;
    // Drops the texture; a second call does nothing.
    virtual void release_texture() = 0;
    // Draws the image at the cursor: (width, height) when both are positive, else the
    // image's own pixel size. Nothing (no item) without a texture.
    virtual void draw_image(float width, float height) = 0;
};

class qm_gui_img_loader : public qm_gui_img_loader_i {
public:
    qm_gui_img_loader() = default;
    ~qm_gui_img_loader() override;
    qm_gui_img_loader(const qm_gui_img_loader&) = delete;
    qm_gui_img_loader& operator=(const qm_gui_img_loader&) = delete;

    bool load_from_memory(const unsigned char* bytes, size_t byte_count) override;
    void release_texture() override;
    void draw_image(float width, float height) override;

    // The texture to draw, uploading decoded pixels first when that is still pending (GUI
    // thread). Null when there is no image.
    ImTextureID texture();
    // True when an image is held (uploaded or waiting for its first draw).
    bool has_image() const { return view != ImTextureID() || !pending_rgba.empty(); }

    ImTextureID view = ImTextureID();  // what Dear ImGui draws
    int width = 0;                     // size of the last decoded image, pixels
    int height = 0;

private:
    qm_window::window_layer* owner_ = nullptr;  // layer the texture was made on
    std::vector<unsigned char> pending_rgba;    // decoded off the GUI thread, not yet uploaded
};

// Decodes to 8-bit RGBA, top row first. 3-channel images are widened (alpha 255); grey and
// grey + alpha are refused. Returns false (leaving *width/*height at the file's size when it
// decoded at all) on failure.
bool qm_gui_decode_rgba(const unsigned char* bytes, size_t byte_count, std::vector<unsigned char>* rgba,
                        int* width, int* height);

// Releases textures whose loaders went away on another thread (GUI thread; cheap when none).
void qm_gui_img_flush_releases();

// Draws an embedded image at the cursor through a process-wide cache keyed by the bytes'
// address; bytes that are null or do not decode leave an empty item of the same size.
void qm_gui_draw_embedded_image(const unsigned char* bytes, size_t size, float width, float height);

// Drops every cached texture (the UI context is about to go with its renderer).
void qm_gui_release_image_cache();
