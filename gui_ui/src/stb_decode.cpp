/*
 * Wraps stb_image so that its functions stay local to this translation unit and decode from memory
 * only. A successful decode hands its pixel buffer to the caller, who gives it back through
 * qm_gui_stb_free.
 */
#include "stb_decode.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

// *out must not own pixels on entry, since it is reset without freeing them.
bool qm_gui_stb_decode(const unsigned char* bytes, int byte_count, qm_gui_decoded_image* out) {
    *out = qm_gui_decoded_image{};
    // Flipping is process-wide state in the decoder: ask for top row first every time.
    stbi_set_flip_vertically_on_load(0);
    int w = 0, h = 0, n = 0;
    // The final 0 asks for no channel conversion, so callers must handle the file's own count.
    unsigned char* data = stbi_load_from_memory(bytes, byte_count, &w, &h, &n, 0);
    if (data == nullptr) return false;
    if (w <= 0 || h <= 0) {
        stbi_image_free(data);
        return false;
    }
    out->data = data;
    out->width = w;
    out->height = h;
    out->channels = n;
    return true;
}

void qm_gui_stb_free(qm_gui_decoded_image* img) {
    if (img->data != nullptr) stbi_image_free(img->data);
    *img = qm_gui_decoded_image{};
}
