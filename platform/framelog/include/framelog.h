/* libFramelog: writes binary logging format (BLF) files.
 *
 * Six operations with C linkage. Every operation returns 0 on success and a negative
 * FRAMELOG_E_* code otherwise. The records are packed little-endian byte layouts, copied by
 * the library; nothing the library allocates is freed by the caller or the other way round.
 *
 * A handle comes from blf_write_start_w_timestamp and is released by blf_write_end, which
 * must be called exactly once per handle, also after a failed write. A failed write leaves
 * the handle in an error state: every later write and the end report the failure again. */
#ifndef FRAMELOG_H
#define FRAMELOG_H

#include <stddef.h>
#include <stdint.h>

#include "qm_export.h"

#if defined(FRAMELOG_BUILDING_LIBRARY)
#define FRAMELOG_API QM_EXPORT
#else
#define FRAMELOG_API QM_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FRAMELOG_OK = 0,
    FRAMELOG_E_ARGUMENT = -1, /* null handle or record, date out of range */
    FRAMELOG_E_OPEN = -2,     /* the output file could not be created */
    FRAMELOG_E_WRITE = -3,    /* a write to the file failed (for example the disk is full) */
    FRAMELOG_E_COMPRESS = -4, /* the compressor reported an error */
    FRAMELOG_E_MEMORY = -5,
    FRAMELOG_E_TIME = -6 /* object time beyond what the file can hold */
};

#pragma pack(push, 1)

/* Classic CAN frame. time_us counts from the measurement start. */
typedef struct blf_can_record {
    uint8_t channel; /* 0-based */
    uint8_t flags;   /* bit 0 transmitted, bit 1 remote, bit 2 extended identifier */
    uint8_t dlc;     /* data bytes used: min(dlc, 8) */
    uint8_t reserved;
    uint32_t id;
    uint64_t time_us;
    uint8_t data[8];
} blf_can_record;

/* CAN FD frame; the data length follows from the DLC code (0-8, 12, 16, 20, 24, 32, 48, 64). */
typedef struct blf_can_fd_record {
    uint8_t channel;
    uint8_t flags;    /* as blf_can_record */
    uint8_t dlc;      /* code 0-15; 16 or more is taken as 15 */
    uint8_t fd_flags; /* bit 0 FD, bit 1 bit-rate switch, bit 2 error-state indicator */
    uint32_t id;
    uint64_t time_us;
    uint8_t data[64];
} blf_can_fd_record;

/* LIN frame. */
typedef struct blf_lin_record {
    uint8_t channel;
    uint8_t checksum;
    uint8_t flags; /* bit 0 transmitted, bits 1-3 status, bits 4-5 mode, bit 6 set */
    uint8_t dlc;   /* data bytes used: min(dlc, 8) */
    uint8_t id;    /* frame identifier, 6 bits */
    uint8_t extra1;
    uint8_t extra2;
    uint64_t time_us;
    uint8_t data[8];
} blf_lin_record;

/* GPS fix as the receiver reports it (NMEA style). */
typedef struct blf_gps_record {
    uint64_t time_us;
    uint32_t utc_time; /* hhmmss */
    uint32_t utc_date; /* ddmmyy */
    float latitude;    /* ddmm.mmmm */
    float longitude;   /* dddmm.mmmm */
    float speed_kmh;
    float course;        /* degrees clockwise from north */
    float altitude;      /* metres */
    uint8_t north_south; /* 'N', 'S' or 0 */
    uint8_t east_west;   /* 'E', 'W' or 0 */
    uint8_t satellites;
    uint8_t channel;
} blf_gps_record;

#pragma pack(pop)

/* Creates (or truncates) the file at the UTF-8 path `path` and writes its header.
 * The seven integers give the measurement start (UTC): year, month 1-12, day 1-31,
 * hour 0-23, minute 0-59, second 0-59, millisecond 0-999. On success *handle is set;
 * on failure *handle is null and nothing is left open. */
FRAMELOG_API int blf_write_start_w_timestamp(const char* path, void** handle, int32_t* year, int32_t* month,
                                             int32_t* day, int32_t* hour, int32_t* minute, int32_t* second,
                                             int32_t* millisecond);
FRAMELOG_API int blf_write_can(void* handle, const blf_can_record* record);
FRAMELOG_API int blf_write_can_fd(void* handle, const blf_can_fd_record* record);
FRAMELOG_API int blf_write_lin(void* handle, const blf_lin_record* record);
FRAMELOG_API int blf_write_gps(void* handle, const blf_gps_record* record);
/* Flushes the last container, rewrites the header statistics, closes the file and releases
 * the handle. Returns the first error the handle met, if any. */
FRAMELOG_API int blf_write_end(void* handle);

#ifdef __cplusplus
}

static_assert(offsetof(blf_can_record, time_us) == 8 && offsetof(blf_can_record, data) == 16,
              "blf_can_record layout");
static_assert(offsetof(blf_can_fd_record, fd_flags) == 3 && offsetof(blf_can_fd_record, data) == 16,
              "blf_can_fd_record layout");
static_assert(offsetof(blf_lin_record, time_us) == 7 && offsetof(blf_lin_record, data) == 15,
              "blf_lin_record layout");
static_assert(offsetof(blf_gps_record, latitude) == 16 && offsetof(blf_gps_record, north_south) == 36 &&
                  offsetof(blf_gps_record, channel) == 39,
              "blf_gps_record layout");
static_assert(sizeof(blf_can_record) == 24, "blf_can_record layout");
static_assert(sizeof(blf_can_fd_record) == 80, "blf_can_fd_record layout");
static_assert(sizeof(blf_lin_record) == 23, "blf_lin_record layout");
static_assert(sizeof(blf_gps_record) == 40, "blf_gps_record layout");
#else
_Static_assert(sizeof(blf_can_record) == 24, "blf_can_record layout");
_Static_assert(sizeof(blf_can_fd_record) == 80, "blf_can_fd_record layout");
_Static_assert(sizeof(blf_lin_record) == 23, "blf_lin_record layout");
_Static_assert(sizeof(blf_gps_record) == 40, "blf_gps_record layout");
#endif

#endif /* FRAMELOG_H */
