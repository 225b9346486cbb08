/* Device-access interface of the data loggers (libQMDevBase.so).
 *
 * Every operation returns 0 on success and a non-zero value on failure. Handles are 64-bit
 * values made by qmdev_api_create. Records are plain little-endian layouts without padding
 * surprises: each size and field offset is pinned below. Callbacks run on a library thread and
 * the data they get lives only for the duration of the call.
 *
 * qmdev_api_scan probes only the endpoints named by the environment variable
 * QMDEV_BASE_DEVICES: IPv4 address:port items separated by commas (default 127.0.0.1:47800).
 * Nothing is broadcast.
 *
 * Operations that send to the device queue the message and return at once; a session's own
 * thread writes the queue in order. A device that takes nothing for 5 s ends the session (see
 * QMDEV_EVENT_CONNECTION_LOST), and while 4 MiB wait unsent, sends fail with
 * QMDEV_ERR_TIMEOUT. qmdev_api_close still sends what was queued before it, for at most 1 s.
 *
 * Every event of a session is delivered by one thread, in the order the device sent it. */
#ifndef QMDEV_BASE_H
#define QMDEV_BASE_H

#include <stddef.h>
#include <stdint.h>

#include "qm_export.h"

#if defined(QMDEV_BASE_BUILDING_LIBRARY)
#define QMDEV_BASE_API QM_EXPORT
#else
#define QMDEV_BASE_API QM_IMPORT
#endif

#ifdef __cplusplus
#define QMDEV_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define QMDEV_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* ---- error codes (any non-zero value means failure) ---- */
enum {
    QMDEV_OK = 0,
    QMDEV_ERR_ARGUMENT = -1,  /* null pointer, bad index or bad record */
    QMDEV_ERR_HANDLE = -2,    /* unknown or destroyed handle */
    QMDEV_ERR_NOT_OPEN = -3,  /* no open session (never opened, closed or connection lost) */
    QMDEV_ERR_TIMEOUT = -4,   /* the device did not answer in time */
    QMDEV_ERR_NETWORK = -5,   /* socket failure */
    QMDEV_ERR_NOT_FOUND = -6, /* no such device or registration */
    QMDEV_ERR_EXISTS = -7,    /* the registration is already present */
    QMDEV_ERR_BUSY = -8,      /* a session is already open on this handle */
    QMDEV_ERR_INTERNAL = -9,
    QMDEV_ERR_CANCELLED = -10 /* ended by qmdev_api_close or qmdev_api_destory on its handle */
};

/* Event kinds passed as the third callback argument. */
enum {
    QMDEV_EVENT_LOGGER_V1 = 1,
    QMDEV_EVENT_CAN = 2,
    QMDEV_EVENT_LIN = 3,
    QMDEV_EVENT_QMMSG = 4,
    QMDEV_EVENT_ETH = 5,
    QMDEV_EVENT_DEV_CONFIG_CMD = 6,
    QMDEV_EVENT_DEV_CONFIG_DATA = 7,
    /* To the logger_v1 registrations, once, when an open session ends without qmdev_api_close:
     * the device closed or reset the connection, stayed silent for 5 s, or a send could not be
     * finished in 5 s. id 0, length 0, data NULL. */
    QMDEV_EVENT_CONNECTION_LOST = 8,
    /* To the batch-end registrations, after the events of one batch of received messages:
     * what a callback gathered from them can be handed on now, since the next event may be
     * a while away. id 0, length 0, data NULL. */
    QMDEV_EVENT_BATCH_END = 9
};

/* handle, registration context, event kind, id (qmmsg frame id, else 0), length, data.
 * Returns 0. */
typedef int (*device_event_callback)(uint64_t handle, void* context, uint32_t event, uint16_t id,
                                     uint16_t length, const void* data);

/* Callback stored in create_config; the library never calls it. */
typedef void (*qmdev_create_callback)(void);

#define QMDEV_CREATE_CONFIG_VERSION 0x00010000u
#define QMDEV_NETIF_NAME_BYTES 248
#define QMDEV_GPS_QMMSG_ID 17
#define QMDEV_CAN_CHANNEL_CONFIG_SIZE 44
#define QMDEV_LIN_CHANNEL_CONFIG_SIZE 1008
#define QMDEV_ETH_MAX_FRAME 9216
#define QMDEV_COMMON_SERVICE_SET_CLOCK 0x00080010u

/* Logger command codes. */
enum {
    QMDEV_LOGGER_DISK_INFO = 0,
    QMDEV_LOGGER_FORMAT = 1,
    QMDEV_LOGGER_FILE_INFO = 2,
    QMDEV_LOGGER_EXPORT_START = 3,
    QMDEV_LOGGER_EXPORT_STOP = 4,
    QMDEV_LOGGER_RECORD_START = 5,
    QMDEV_LOGGER_RECORD_STOP = 6,
    QMDEV_LOGGER_CLOCK_QUERY = 8,
    QMDEV_LOGGER_ENABLE_DISK = 10,
    QMDEV_LOGGER_FILE_DELETE = 12,
    QMDEV_LOGGER_RUNTIME_STATUS = 14
};

/* Device configuration commands. */
enum { QMDEV_DEV_CONFIG_CLEAR = 0, QMDEV_DEV_CONFIG_BEGIN_DOWNLOAD = 1, QMDEV_DEV_CONFIG_SEND_BACK = 2 };

/* Natural alignment gives every layout below its exact size, except lin_frame_record. */

/* Given to qmdev_api_create. */
typedef struct create_config {
    uint32_t version; /* QMDEV_CREATE_CONFIG_VERSION */
    uint8_t reserved4[12];
    char netif_name[QMDEV_NETIF_NAME_BYTES]; /* NUL-terminated interface name */
    uint8_t reserved264[792];
    qmdev_create_callback callback;
} create_config;

/* From qmdev_api_get_info. */
typedef struct device_info {
    uint16_t type_code; /* argument of qmdev_api_query_dev_ability */
    uint8_t reserved2[2];
    uint32_t endpoint_ipv4; /* library field: device address, network order */
    uint8_t identity[8];    /* passed to qmdev_api_open */
} device_info;

/* From qmdev_api_query_dev_ability. */
typedef struct device_ability {
    uint16_t type_code;
    uint8_t reserved2[2];
    uint16_t can_channel_count;
    uint16_t lin_channel_count;
    uint8_t reserved8[40];
    const char* name; /* NUL-terminated, owned by the library */
    uint8_t reserved56[24];
} device_ability;

typedef struct device_entry {
    device_info info;
    device_ability ability;
} device_entry;

/* CAN and CAN FD frame as the CAN event delivers it. */
typedef struct can_frame_record {
    uint64_t timestamp; /* microseconds on the device clock */
    uint32_t id;
    uint8_t channel;  /* 0-based */
    uint8_t dlc;      /* 0-15 */
    uint8_t flags;    /* bit 0 tx, bit 1 remote, bit 2 extended id */
    uint8_t fd_flags; /* bit 0 FD, bit 1 BRS, bit 2 ESI */
    uint8_t data[64];
} can_frame_record;

#pragma pack(push, 4)
typedef struct lin_frame_record {
    uint64_t timestamp;
    uint8_t channel;
    uint8_t mode;
    uint8_t byte10;
    uint8_t byte11;
    uint8_t id;
    uint8_t flags;
    uint8_t reserved14[3];
    uint8_t dlc; /* data bytes used, at most 8 */
    uint8_t byte18;
    uint8_t byte19;
    uint8_t data[8];
} lin_frame_record;
#pragma pack(pop)

/* qmmsg frame id 17, length 40. */
typedef struct gps_record {
    uint64_t timestamp;
    uint32_t utc_time; /* hhmmss */
    uint32_t utc_date; /* ddmmyy */
    float latitude;    /* ddmm.mmmm */
    float longitude;   /* dddmm.mmmm */
    float speed_knots;
    float course;
    float altitude;
    uint8_t ns;
    uint8_t ew;
    uint8_t satellites;
    uint8_t channel_validity; /* high nibble channel, low nibble validity */
} gps_record;

/* Descriptor given by the Ethernet event; `data` points at `length` frame bytes. */
typedef struct eth_frame_event {
    uint32_t channel; /* library field */
    uint16_t length;
    uint16_t flags; /* library field: bit 0 transmitted */
    uint64_t timestamp;
    const uint8_t* data;
    uint64_t sequence; /* library field: frame number within the stream */
} eth_frame_event;

/* Logger command request: code at 0, the command's fields from 8. */
typedef struct logger_v1_request {
    uint8_t code;
    uint8_t reserved1[7];
    uint8_t args[280];
} logger_v1_request;

/* The workbench's sender takes the request in this wrapper. */
typedef struct logger_v1_request_packet {
    uint8_t valid; /* non-zero = send it */
    uint8_t reserved1[7];
    logger_v1_request request;
} logger_v1_request_packet;

#define QMDEV_LOGGER_PAYLOAD_MAX 544

/* Logger command answer; delivered with length 8 + the payload's size. */
typedef struct logger_v1_response {
    uint8_t code; /* the command answered */
    uint8_t err;  /* 0 = success */
    uint8_t reserved2[6];
    uint8_t payload[QMDEV_LOGGER_PAYLOAD_MAX];
} logger_v1_response;

typedef struct disk_partition_entry {
    uint64_t capacity; /* bytes */
    uint64_t used;     /* bytes */
    uint8_t data_type; /* 0 no limit, 1 CAN/CAN FD, 2 LIN, 3 FlexRay, 4 Ethernet, 5 GPS */
    uint8_t reserved17[5];
    uint16_t file_count;
    uint64_t file_cut_size; /* bytes */
} disk_partition_entry;

typedef struct disk_info {
    uint64_t total_capacity; /* bytes */
    uint64_t reserved8;
    uint8_t partition_count;
    uint8_t disk_option;
    uint8_t cycle_overwrite; /* 1 on */
    uint8_t partition_limit; /* 0 means 8 */
    uint8_t reserved20[4];
    disk_partition_entry partitions[8];
} disk_info;

typedef struct file_info {
    uint64_t create_time_us; /* microseconds since 1970-01-01 UTC */
    uint32_t modify_date;    /* year << 16 | month << 8 | day */
    uint32_t modify_time;    /* hour << 16 | minute << 8 | second */
    uint32_t message_count;
    uint8_t disk;
    uint8_t partition;
    uint16_t file_index;
    uint32_t size_kb;
    uint8_t reserved28[3];
    uint8_t open_flag;
    uint8_t reserved32[512];
} file_info;

typedef struct runtime_status {
    uint8_t state; /* 1 = recording */
    uint8_t logger_ready;
    uint8_t reserved2[6];
    uint64_t elapsed_ms;
    uint64_t total; /* bytes */
    uint64_t used;
    uint64_t free_bytes;
} runtime_status;

typedef struct common_service_request {
    uint32_t service; /* QMDEV_COMMON_SERVICE_SET_CLOCK sets the clock */
    uint32_t date;    /* packed date */
    uint32_t time;    /* packed time */
    uint8_t reserved12[992];
} common_service_request;

typedef struct dev_config_command {
    uint8_t command; /* 0 clear, 1 begin download, 2 send back */
    uint8_t reserved1;
    uint16_t block_count; /* command 1 */
    uint8_t reserved4[12];
} dev_config_command;

/* The 4-byte device configuration command event. */
typedef struct dev_config_reply {
    uint8_t command;      /* the command answered */
    uint8_t error;        /* non-zero = error */
    uint16_t block_count; /* blocks that follow */
} dev_config_reply;

typedef struct dev_config_block {
    uint16_t kind;
    uint8_t reserved2[6];
    uint8_t payload[1032];
} dev_config_block;

/* Channel records are the workbench's own types; the library takes their fixed byte layouts
 * (QMDEV_CAN_CHANNEL_CONFIG_SIZE and QMDEV_LIN_CHANNEL_CONFIG_SIZE bytes). */
struct can_channel_config;
struct lin_channel_config;

/* ---- handle ---- */
QMDEV_BASE_API int qmdev_api_create(const create_config* config, uint64_t* handle, int flags);
QMDEV_BASE_API int qmdev_api_destory(uint64_t h);

/* ---- network interfaces (texts stay valid until the next qmdev_api_get_netif_cnt) ---- */
QMDEV_BASE_API int qmdev_api_get_netif_cnt(uint16_t* count);
QMDEV_BASE_API int qmdev_api_get_netif_connect_status(uint16_t index, uint8_t* connected);
QMDEV_BASE_API int qmdev_api_get_netif_name(uint16_t index, const char** text);
QMDEV_BASE_API int qmdev_api_get_netif_ip(uint16_t index, const char** text);
QMDEV_BASE_API int qmdev_api_get_netif_gw(uint16_t index, const char** text);
QMDEV_BASE_API int qmdev_api_get_netif_mask(uint16_t index, const char** text);
QMDEV_BASE_API int qmdev_api_get_netif_mac(uint16_t index, const char** text);

/* ---- discovery ---- */
QMDEV_BASE_API int qmdev_api_scan(uint64_t h, uint16_t* count, uint32_t timeout_ms, int flags);
QMDEV_BASE_API int qmdev_api_get_info(uint64_t h, uint16_t index, device_info* info);
QMDEV_BASE_API int qmdev_api_query_dev_ability(uint16_t type_code, device_ability* ability);

/* ---- session ---- */
QMDEV_BASE_API int qmdev_api_open(uint64_t h, const uint8_t* identity, int flags, uint32_t timeout_ms);
/* Also ends, from any thread, an open or a scan in progress on the handle: it returns
 * QMDEV_ERR_CANCELLED at once and leaves nothing open (qmdev_api_destory does the same). */
QMDEV_BASE_API int qmdev_api_close(uint64_t h);

/* ---- commands ---- */
QMDEV_BASE_API int qmdev_api_can_configure_regs_async(uint64_t h, const struct can_channel_config* config);
QMDEV_BASE_API int qmdev_api_lin_config(uint64_t h, const struct lin_channel_config* config);
QMDEV_BASE_API int qmdev_api_common_service_cmd_async(uint64_t h, const common_service_request* request);
QMDEV_BASE_API int qmdev_api_logger_v1_cmd_req(uint64_t h, const logger_v1_request* request);
QMDEV_BASE_API int qmdev_api_dev_config_cmd(uint64_t h, const dev_config_command* command);
QMDEV_BASE_API int qmdev_api_dev_config_write_async(uint64_t h, const dev_config_block* block);

/* ---- events: a registration is the pair (context, callback); unregistering returns only
 * when no callback of that registration is running any more (unless called from inside one). */
QMDEV_BASE_API int qmdev_api_reg_qmmsg_fdid_hw_receive_callback(uint64_t h, void* context, uint16_t frame_id,
                                                                device_event_callback callback);
QMDEV_BASE_API int qmdev_api_unreg_qmmsg_fdid_hw_receive_callback(uint64_t h, void* context,
                                                                  uint16_t frame_id,
                                                                  device_event_callback callback);
QMDEV_BASE_API int qmdev_api_logger_v1_cmd_reg_event(uint64_t h, void* context,
                                                     device_event_callback callback);
QMDEV_BASE_API int qmdev_api_logger_v1_cmd_unreg_event(uint64_t h, void* context,
                                                       device_event_callback callback);
QMDEV_BASE_API int qmdev_api_can_frame_reg_event(uint64_t h, void* context, device_event_callback callback);
QMDEV_BASE_API int qmdev_api_can_frame_unreg_event(uint64_t h, void* context, device_event_callback callback);
QMDEV_BASE_API int qmdev_api_lin_register_event(uint64_t h, void* context, device_event_callback callback);
QMDEV_BASE_API int qmdev_api_lin_unregister_event(uint64_t h, void* context, device_event_callback callback);
QMDEV_BASE_API int qmdev_api_eth_register_frame_event(uint64_t h, void* context,
                                                      device_event_callback callback);
QMDEV_BASE_API int qmdev_api_eth_unregister_frame_event(uint64_t h, void* context,
                                                        device_event_callback callback);
QMDEV_BASE_API int qmdev_api_dev_config_cmd_reg_event(uint64_t h, void* context,
                                                      device_event_callback callback);
QMDEV_BASE_API int qmdev_api_dev_config_cmd_unreg_event(uint64_t h, void* context,
                                                        device_event_callback callback);
QMDEV_BASE_API int qmdev_api_dev_config_data_reg_event(uint64_t h, void* context,
                                                       device_event_callback callback);
QMDEV_BASE_API int qmdev_api_dev_config_data_unreg_event(uint64_t h, void* context,
                                                         device_event_callback callback);
QMDEV_BASE_API int qmdev_api_batch_end_reg_event(uint64_t h, void* context, device_event_callback callback);
QMDEV_BASE_API int qmdev_api_batch_end_unreg_event(uint64_t h, void* context, device_event_callback callback);

#ifdef __cplusplus
}
#endif

/* ---- layouts ---- */
QMDEV_STATIC_ASSERT(sizeof(create_config) == 1064, "create_config");
QMDEV_STATIC_ASSERT(offsetof(create_config, netif_name) == 16, "create_config.netif_name");
QMDEV_STATIC_ASSERT(offsetof(create_config, callback) == 1056, "create_config.callback");
QMDEV_STATIC_ASSERT(sizeof(device_info) == 16, "device_info");
QMDEV_STATIC_ASSERT(offsetof(device_info, identity) == 8, "device_info.identity");
QMDEV_STATIC_ASSERT(sizeof(device_ability) == 80, "device_ability");
QMDEV_STATIC_ASSERT(offsetof(device_ability, can_channel_count) == 4, "device_ability.can");
QMDEV_STATIC_ASSERT(offsetof(device_ability, lin_channel_count) == 6, "device_ability.lin");
QMDEV_STATIC_ASSERT(offsetof(device_ability, name) == 48, "device_ability.name");
QMDEV_STATIC_ASSERT(sizeof(device_entry) == 96, "device_entry");
QMDEV_STATIC_ASSERT(offsetof(device_entry, ability) == 16, "device_entry.ability");
QMDEV_STATIC_ASSERT(sizeof(can_frame_record) == 80, "can_frame_record");
QMDEV_STATIC_ASSERT(offsetof(can_frame_record, id) == 8, "can_frame_record.id");
QMDEV_STATIC_ASSERT(offsetof(can_frame_record, channel) == 12, "can_frame_record.channel");
QMDEV_STATIC_ASSERT(offsetof(can_frame_record, fd_flags) == 15, "can_frame_record.fd_flags");
QMDEV_STATIC_ASSERT(offsetof(can_frame_record, data) == 16, "can_frame_record.data");
QMDEV_STATIC_ASSERT(sizeof(lin_frame_record) == 28, "lin_frame_record");
QMDEV_STATIC_ASSERT(offsetof(lin_frame_record, id) == 12, "lin_frame_record.id");
QMDEV_STATIC_ASSERT(offsetof(lin_frame_record, flags) == 13, "lin_frame_record.flags");
QMDEV_STATIC_ASSERT(offsetof(lin_frame_record, dlc) == 17, "lin_frame_record.dlc");
QMDEV_STATIC_ASSERT(offsetof(lin_frame_record, data) == 20, "lin_frame_record.data");
QMDEV_STATIC_ASSERT(sizeof(gps_record) == 40, "gps_record");
QMDEV_STATIC_ASSERT(offsetof(gps_record, latitude) == 16, "gps_record.latitude");
QMDEV_STATIC_ASSERT(offsetof(gps_record, altitude) == 32, "gps_record.altitude");
QMDEV_STATIC_ASSERT(offsetof(gps_record, ns) == 36, "gps_record.ns");
QMDEV_STATIC_ASSERT(offsetof(gps_record, channel_validity) == 39, "gps_record.channel_validity");
QMDEV_STATIC_ASSERT(sizeof(eth_frame_event) == 32, "eth_frame_event");
QMDEV_STATIC_ASSERT(offsetof(eth_frame_event, length) == 4, "eth_frame_event.length");
QMDEV_STATIC_ASSERT(offsetof(eth_frame_event, timestamp) == 8, "eth_frame_event.timestamp");
QMDEV_STATIC_ASSERT(offsetof(eth_frame_event, data) == 16, "eth_frame_event.data");
QMDEV_STATIC_ASSERT(offsetof(eth_frame_event, sequence) == 24, "eth_frame_event.sequence");
QMDEV_STATIC_ASSERT(sizeof(logger_v1_request) == 288, "logger_v1_request");
QMDEV_STATIC_ASSERT(offsetof(logger_v1_request, args) == 8, "logger_v1_request.args");
QMDEV_STATIC_ASSERT(sizeof(logger_v1_request_packet) == 296, "logger_v1_request_packet");
QMDEV_STATIC_ASSERT(offsetof(logger_v1_request_packet, request) == 8, "logger_v1_request_packet.request");
QMDEV_STATIC_ASSERT(sizeof(logger_v1_response) == 552, "logger_v1_response");
QMDEV_STATIC_ASSERT(offsetof(logger_v1_response, payload) == 8, "logger_v1_response.payload");
QMDEV_STATIC_ASSERT(sizeof(disk_partition_entry) == 32, "disk_partition_entry");
QMDEV_STATIC_ASSERT(offsetof(disk_partition_entry, data_type) == 16, "disk_partition_entry.data_type");
QMDEV_STATIC_ASSERT(offsetof(disk_partition_entry, file_count) == 22, "disk_partition_entry.file_count");
QMDEV_STATIC_ASSERT(offsetof(disk_partition_entry, file_cut_size) == 24,
                    "disk_partition_entry.file_cut_size");
QMDEV_STATIC_ASSERT(sizeof(disk_info) == 280, "disk_info");
QMDEV_STATIC_ASSERT(offsetof(disk_info, partition_count) == 16, "disk_info.partition_count");
QMDEV_STATIC_ASSERT(offsetof(disk_info, partition_limit) == 19, "disk_info.partition_limit");
QMDEV_STATIC_ASSERT(offsetof(disk_info, partitions) == 24, "disk_info.partitions");
QMDEV_STATIC_ASSERT(sizeof(file_info) == 544, "file_info");
QMDEV_STATIC_ASSERT(offsetof(file_info, message_count) == 16, "file_info.message_count");
QMDEV_STATIC_ASSERT(offsetof(file_info, disk) == 20, "file_info.disk");
QMDEV_STATIC_ASSERT(offsetof(file_info, file_index) == 22, "file_info.file_index");
QMDEV_STATIC_ASSERT(offsetof(file_info, size_kb) == 24, "file_info.size_kb");
QMDEV_STATIC_ASSERT(offsetof(file_info, open_flag) == 31, "file_info.open_flag");
QMDEV_STATIC_ASSERT(sizeof(runtime_status) == 40, "runtime_status");
QMDEV_STATIC_ASSERT(offsetof(runtime_status, elapsed_ms) == 8, "runtime_status.elapsed_ms");
QMDEV_STATIC_ASSERT(offsetof(runtime_status, free_bytes) == 32, "runtime_status.free_bytes");
QMDEV_STATIC_ASSERT(sizeof(common_service_request) == 1004, "common_service_request");
QMDEV_STATIC_ASSERT(offsetof(common_service_request, time) == 8, "common_service_request.time");
QMDEV_STATIC_ASSERT(sizeof(dev_config_command) == 16, "dev_config_command");
QMDEV_STATIC_ASSERT(offsetof(dev_config_command, block_count) == 2, "dev_config_command.block_count");
QMDEV_STATIC_ASSERT(sizeof(dev_config_reply) == 4, "dev_config_reply");
QMDEV_STATIC_ASSERT(sizeof(dev_config_block) == 1040, "dev_config_block");
QMDEV_STATIC_ASSERT(offsetof(dev_config_block, payload) == 8, "dev_config_block.payload");

#endif
