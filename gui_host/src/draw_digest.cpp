/*
 * Folds a frame's draw data into one 64-bit value by chaining hashes in draw order. Null or
 * invalid data gives 0. Textures count by handle only, so new pixels behind the same TextureId
 * leave the digest unchanged.
 */
#include "draw_digest.h"

#include <functional>
#include <string_view>

namespace {

void mix(uint64_t& h, uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }

// Hashes raw memory, so T must have no padding bytes. std::hash may differ between program runs:
// compare digests within one process only.
template <typename T>
void mix_bytes(uint64_t& h, const T* data, int count) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(count) * sizeof(T));
    mix(h, std::hash<std::string_view>{}(bytes));
}

}  // namespace

uint64_t draw_data_digest(const ImDrawData* dd) {
    uint64_t h = 0;
    if (!dd || !dd->Valid) return h;
    mix_bytes(h, &dd->DisplayPos, 1);
    mix_bytes(h, &dd->DisplaySize, 1);
    mix_bytes(h, &dd->FramebufferScale, 1);
    for (int i = 0; i < dd->CmdListsCount; ++i) {
        const ImDrawList* list = dd->CmdLists[i];
        mix_bytes(h, list->VtxBuffer.Data, list->VtxBuffer.Size);
        mix_bytes(h, list->IdxBuffer.Data, list->IdxBuffer.Size);
        for (const ImDrawCmd& c : list->CmdBuffer) {
            mix_bytes(h, &c.ClipRect, 1);
            mix(h, reinterpret_cast<uint64_t>(c.TextureId));
            mix(h, c.VtxOffset);
            mix(h, c.IdxOffset);
            mix(h, c.ElemCount);
            mix(h, reinterpret_cast<uint64_t>(c.UserCallback));
        }
    }
    return h;
}
