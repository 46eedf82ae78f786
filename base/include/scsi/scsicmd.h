/*
 * NAME
 *      scsicmd - SCSI device handles and the execution of one command
 *
 * SYNOPSIS
 *      ScsiFdO* ScsiCreateFdObject(const char* path, ListO* options);
 *      int32_t  ScsiSetTimeouts(ScsiFdO* handle);
 *      int32_t  ScsiCmd(ScsiFdO* handle, int32_t quiet);
 *      int32_t  ScsiCleanupOnDevOSFailed(int32_t on);
 *      void     HexDumpMem(const void* data, int32_t length, char* text);
 *      void     HexDump(const void* data, int32_t length);
 *      const char* removePath(const char* path);
 *
 * DESCRIPTION
 *      A handle (SCSI_FD) names one device and holds its only command block (SCSI_CMD). The
 *      caller clears the block, fills CDB, data and direction, copies one of the handle's
 *      time-out classes and calls ScsiCmd, which sends it through the transport chosen at
 *      open, retries while the device answers BUSY (one second apart, for at most the
 *      command's time-out in seconds; then 8 is returned) and traces command, status and
 *      sense in words of the lookup tables.
 *
 *      Results: 0 GOOD, another SCSI status (2 CHECK CONDITION ...), 257 no transport (never
 *      opened), 272 the transport failed. With the switch of ScsiCleanupOnDevOSFailed set a
 *      transport failure logs message 100116 and ends the process with code 0.
 *
 *      With the headroom directions the buffer's first 48 bytes belong to the library
 *      during the command; the data length counts only the data behind them.
 */
#ifndef HV_SCSI_SCSICMD_H
#define HV_SCSI_SCSICMD_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCSI_DIR_OUT ((int32_t)0xdead0001u)
#define SCSI_DIR_IN ((int32_t)0xdead0002u)
#define SCSI_DIR_NONE ((int32_t)0xdead0003u)
#define SCSI_DIR_OUT_HEADROOM ((int32_t)0xdead0004u)
#define SCSI_DIR_IN_HEADROOM ((int32_t)0xdead0005u)

#define SCSI_HEADROOM 48
#define SCSI_SENSE_LENGTH 22
#define SCSI_INQUIRY_TIMEOUT 5

#define SCSI_RESULT_NO_TRANSPORT 257
#define SCSI_RESULT_TRANSPORT_FAILED 272

/* SCSI_CMD, format "i;n16;i;p;i;i;i;n22;". */
typedef struct ScsiCmdO {
    int32_t cdbLength;  /* 6, 10, at most 16 */
    uint8_t cdb[16];    /* byte 0 is the operation code */
    int32_t dataLength; /* bytes of data, without headroom */
    void* data;         /* p: the caller's buffer */
    int32_t direction;  /* SCSI_DIR_* */
    int32_t timeout;    /* seconds */
    int32_t status;     /* SCSI status byte of the completed command */
    uint8_t sense[24];  /* n22: fixed-format sense data */
} ScsiCmdO;

struct ScsiFdO;
/* A transport: 0 carried out (status and sense in the block), 257 not delivered. */
typedef int32_t (*ScsiTransportT)(struct ScsiFdO* handle, ScsiCmdO* command);

/* SCSI_FD, format "s;o;i;s;s;s;s;i;i;b;b;b;b;b;o;p;i;i;i;i;". */
typedef struct ScsiFdO {
    char* path;         /* BTL name, "SL_" + serial, /dev/sg... or a tape node path */
    ListO* options;     /* option stanzas; the open adds identification stanzas */
    int32_t descriptor; /* slot of ScsiFdTable, or the tape node's descriptor; -1 closed */
    char* vendor;       /* INQUIRY 8-15, trailing blanks removed */
    char* product;      /* INQUIRY 16-31 */
    char* revision;     /* INQUIRY 32-35 */
    char* spare;        /* never set */
    int32_t deviceType; /* INQUIRY byte 0 bits 0-4 (bit 8: reached through NDMP) */
    int32_t qualifier;  /* INQUIRY byte 0 bits 5-7 */
    int32_t removable;
    int32_t synchronous;
    int32_t synchronousInUse;
    int32_t wide;
    int32_t wideInUse;
    ScsiCmdO* command;        /* the handle's only command block */
    ScsiTransportT transport; /* p: chosen at open; null before */
    int32_t lastError;        /* errno of the transport's last failing call */
    int32_t longTimeout;      /* seconds, 10800 */
    int32_t mediumTimeout;    /* seconds, 900 */
    int32_t shortTimeout;     /* seconds, 300 */
} ScsiFdO;

ScsiFdO* ScsiCreateFdObject(const char* path, ListO* options);
int32_t ScsiSetTimeouts(ScsiFdO* handle);
int32_t ScsiCmd(ScsiFdO* handle, int32_t quiet);
int32_t ScsiCleanupOnDevOSFailed(int32_t on);
void HexDumpMem(const void* data, int32_t length, char* text);
void HexDump(const void* data, int32_t length);
/* The part behind the last '/' (a pointer into path). */
const char* removePath(const char* path);

#ifdef __cplusplus
}
#endif

#endif
