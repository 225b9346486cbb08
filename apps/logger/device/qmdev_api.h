#pragma once
// The logger session object and the fixed-layout records exchanged with the device library.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "records/channel_records.h"

class qm_gui_logger;

namespace qm_gui_logger_detail {

// 16 bytes from qmdev_api_get_info.
struct device_info {
    uint16_t type_code;       // argument of qmdev_api_query_dev_ability
    uint8_t reserved[6];
    uint8_t identity[8];      // passed to qmdev_api_open, shown as 16 hex digits
};
static_assert(sizeof(device_info) == 16);

// 80 bytes from qmdev_api_query_dev_ability.
struct device_ability {
    uint8_t reserved0[4];
    uint16_t can_channel_count;
    uint16_t lin_channel_count;
    uint8_t reserved8[40];
    const char* name;         // owned by the library; may be null
    uint8_t reserved56[24];
};
static_assert(sizeof(device_ability) == 80);
static_assert(offsetof(device_ability, name) == 48);

struct device_entry {
    device_info info;
    device_ability ability;
};
static_assert(sizeof(device_entry) == 96);

// The block given to qmdev_api_create.
struct create_config {
    uint32_t version;         // 0x00010000
    uint8_t reserved4[12];
    char netif_name[248];
    uint8_t reserved264[792];
    void (*callback)();       // the system passes a function that does nothing
};
static_assert(sizeof(create_config) == 1064);
static_assert(offsetof(create_config, callback) == 1056);

// Fills a create_config for one network interface (name cut to fit, always terminated).
create_config make_create_config(const char* netif_name);

struct can_frame_record {
    uint64_t timestamp;
    uint32_t id;
    uint8_t channel;
    uint8_t dlc;
    uint8_t flags;            // bit 0 tx, bit 1 remote, bit 2 extended
    uint8_t fd_flags;         // bit 0 FD, bit 1 BRS, bit 2 ESI
    uint8_t data[64];
};
static_assert(sizeof(can_frame_record) == 80);

#pragma pack(push, 1)
struct lin_frame_record {
    uint64_t timestamp;
    uint8_t channel;
    uint8_t mode;
    uint8_t b10;
    uint8_t b11;
    uint8_t id;
    uint8_t flags;
    uint8_t reserved[3];
    uint8_t dlc;
    uint8_t b18;
    uint8_t b19;
    uint8_t data[8];
};
#pragma pack(pop)
static_assert(sizeof(lin_frame_record) == 28);

#pragma pack(push, 1)
struct gps_record {
    uint64_t timestamp;
    uint32_t utc_time;        // hhmmss
    uint32_t utc_date;        // ddmmyy
    float latitude;           // ddmm.mmmm
    float longitude;          // dddmm.mmmm
    float speed_knots;
    float course;
    float altitude;
    uint8_t ns;
    uint8_t ew;
    uint8_t satellites;
    uint8_t channel_validity; // high nibble channel, low nibble validity
};
#pragma pack(pop)
static_assert(sizeof(gps_record) == 40);

// Descriptor handed over by the Ethernet frame event.
struct eth_frame_event {
    uint32_t lib0;
    uint16_t length;
    uint16_t lib6;
    uint64_t timestamp;
    const uint8_t* data;
    uint64_t lib24;
};
static_assert(sizeof(eth_frame_event) == 32);

inline constexpr size_t eth_frame_max_bytes = 1612;

#pragma pack(push, 1)
struct eth_frame_record {
    uint8_t head[16];         // descriptor bytes 0-15 (timestamp at 8)
    uint64_t zero_pointer;
    uint8_t tail[8];          // descriptor bytes 24-31
    uint16_t length;
    uint8_t data[eth_frame_max_bytes];
    uint16_t zero_end;
};
#pragma pack(pop)
static_assert(sizeof(eth_frame_record) == 1648);

// Builds the queued copy of one Ethernet frame; the frame bytes are cut to 1612.
void build_eth_frame_record(const eth_frame_event& ev, eth_frame_record* out);

// Frame kinds handed to the export worker.
enum frame_kind : uint8_t { frame_can = 1, frame_lin = 2, frame_gps = 3, frame_eth = 4 };

inline constexpr uint16_t default_channel_count = 12;
inline constexpr uint16_t gps_qmmsg_id = 17;
inline constexpr uint16_t gps_qmmsg_length = 40;

// The one session with a logger, shared by every panel of the workbench.
class qmdev_api {
public:
    explicit qmdev_api(qm_gui_logger* module);
    ~qmdev_api();
    qmdev_api(const qmdev_api&) = delete;
    qmdev_api& operator=(const qmdev_api&) = delete;

    // Rebuilds `devices` from a 3 s scan through `handle` (blocks the caller meanwhile).
    void scan();
    // Makes device `index` the one to open; out-of-range indices are ignored.
    void select_device(int index);
    void reset_channel_configs();

    std::vector<device_entry> devices;
    bool opened = false;
    uint64_t handle = 0;
    int selected = 0;
    qm_gui_logger* module;
    device_info selected_info{};
    uint16_t can_channel_count = default_channel_count;
    std::vector<can_channel_config> can_channels;
    uint16_t lin_channel_count = default_channel_count;
    std::vector<lin_channel_config> lin_channels;
    std::mutex gps_lock;
    gps_record gps_latest{};
    bool gps_valid = false;
    bool gps_paused = false;
};

// Longest device name read from the library: an unterminated name is cut, never over-read.
inline constexpr size_t max_device_name_bytes = 64;

// Name shown for a discovered device: "UNKNOWN" without one.
std::string device_display_name(const device_entry& entry);
// "<name> (<16 upper-case hex digits>)".
std::string device_list_label(const device_entry& entry);

}  // namespace qm_gui_logger_detail
