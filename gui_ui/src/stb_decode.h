#pragma once
// The one translation unit that compiles the image decoder (kept internal to this library).
struct qm_gui_decoded_image {
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;  // the file's own channel count
};

// 8 bits per channel, top row first, the file's channel count. False when it does not decode.
bool qm_gui_stb_decode(const unsigned char* bytes, int byte_count, qm_gui_decoded_image* out);
void qm_gui_stb_free(qm_gui_decoded_image* img);
