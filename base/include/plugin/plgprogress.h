/*
 * NAME
 *      plgprogress - job progress in shared memory, and monitors that read it
 *
 * SYNOPSIS
 *      PlgMonitorO* PlgMonitorAttach(MsgAddressO* address);
 *      void         PlgMonitorDetach(PlgMonitorO** monitor);
 *      int64_t*     PlgMonitorProgressUpdate(PlgMonitorO* monitor);
 *      ... and the field readers below.
 *
 * DESCRIPTION
 *      A plug-in's progress buffer lies in the process manager's shared-memory block. A
 *      monitor attaches to another process's buffer through the local process manager
 *      (1019, answered 1020; detached by 1021, not answered), or, without an address, takes
 *      the process's own. Readers give 0 (or null) for anything that is not a monitor with
 *      a buffer. An update samples the buffer and returns the statistics block: seven
 *      64-bit numbers, PLG_STAT_ELAPSED to PLG_STAT_PEAK_RATE (times in milliseconds,
 *      rates in bytes per second); the current rate is the mean of a ring of four samples.
 *
 * BUFFER (little-endian, offsets from the buffer's start; times in ms since 1970)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     bytes from offset 8 to the end of the buffer
 *      4       4     kept by the process manager
 *      8       4     marker: BACKUP_STREAM_PROGRESS_MAGIC once a stream initialised it
 *      12      8     start of the transfer; 0 while none has started
 *      20      8     cumulative wait
 *      28      8     start of the wait in progress; 0 when not waiting
 *      36      8     bytes transferred
 *      44      4     transfer complete flag
 *      48      ...   user area (size field minus 40 bytes)
 *
 *      PLG_MONITOR "o;p;d;i;d;": address watched (or none), buffer, statistics block (56
 *      bytes), index of the next ring slot, ring (four {interval, bytes} pairs, 64 bytes).
 *
 * DIAGNOSTICS
 *      A buffer whose size field or offset does not fit the attached block is refused:
 *      no monitor is made ("Progress buffer at offset %ld does not fit" at ALWAYS).
 */
#ifndef HV_PLUGIN_PLGPROGRESS_H
#define HV_PLUGIN_PLGPROGRESS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_PROGRESS_SIZE_AT 0
#define PLG_PROGRESS_MARKER_AT 8
#define PLG_PROGRESS_START_AT 12
#define PLG_PROGRESS_WAITED_AT 20
#define PLG_PROGRESS_WAIT_START_AT 28
#define PLG_PROGRESS_BYTES_AT 36
#define PLG_PROGRESS_COMPLETE_AT 44
#define PLG_PROGRESS_USER_AT 48
#define PLG_PROGRESS_INFO_SIZE 40 /* the progress information, from offset 8 */

/* The statistics block. */
enum {
    PLG_STAT_ELAPSED = 0,
    PLG_STAT_WAITED = 1,
    PLG_STAT_ACTIVE = 2,
    PLG_STAT_BYTES = 3,
    PLG_STAT_AVERAGE_RATE = 4,
    PLG_STAT_CURRENT_RATE = 5,
    PLG_STAT_PEAK_RATE = 6,
    PLG_STAT_COUNT = 7
};
#define PLG_MONITOR_RING_SLOTS 4

typedef struct PlgMonitorO {
    MsgAddressO* address; /* o: the process watched, or null for the own buffer */
    uint8_t* buffer;      /* p: the buffer in this process, or null */
    ObjDataT statistics;  /* d: PLG_STAT_COUNT 64-bit numbers, or size 0 */
    int32_t ringIndex;    /* i: next ring slot, 0 to 3 */
    ObjDataT ring;        /* d: four {interval, bytes} pairs of 64-bit numbers, or size 0 */
} PlgMonitorO;

PlgMonitorO* PlgMonitorAttach(MsgAddressO* address);
void PlgMonitorDetach(PlgMonitorO** monitor);
void* PlgMonitorProgressInfoAddress(PlgMonitorO* monitor);
void* PlgMonitorUserAreaAddress(PlgMonitorO* monitor);
int32_t PlgMonitorUserAreaSize(PlgMonitorO* monitor);
int64_t PlgMonitorBytesTransferred(PlgMonitorO* monitor);
int64_t PlgMonitorStartTime(PlgMonitorO* monitor);
int64_t PlgMonitorCumulativeWaitTime(PlgMonitorO* monitor);
int64_t PlgMonitorStartOfCurrentWait(PlgMonitorO* monitor);
int32_t PlgMonitorTransferComplete(PlgMonitorO* monitor);
int64_t* PlgMonitorProgressUpdate(PlgMonitorO* monitor);

/* For the push layer: a monitor of a buffer already mapped (one reference to the address is
 * taken), with or without a statistics block and ring; null when it cannot be made. */
PlgMonitorO* PlgMonitorCreateInternal(MsgAddressO* address, uint8_t* buffer, int32_t withStatistics);
/* The buffer at the offset of the attached block when its size field fits the block; null
 * otherwise. */
uint8_t* PlgMonitorBufferAtInternal(int64_t offset);

#ifdef __cplusplus
}
#endif

#endif
