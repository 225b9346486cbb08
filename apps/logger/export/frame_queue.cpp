#include "frame_queue.h"

#include <algorithm>
#include <cstring>

namespace qm_logger {

void build_eth_frame_record(const eth_frame_event& ev, eth_frame_record* out) {
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->head, &ev, sizeof out->head);
    std::memcpy(out->tail, reinterpret_cast<const uint8_t*>(&ev) + offsetof(eth_frame_event, sequence),
                sizeof out->tail);
    const size_t n = ev.data ? std::min<size_t>(ev.length, eth_frame_max_bytes) : 0;
    out->length = static_cast<uint16_t>(n);
    if (n) std::memcpy(out->data, ev.data, n);
}

}  // namespace qm_logger
