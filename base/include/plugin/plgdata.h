/*
 * NAME
 *      plgdata - the plug-in data area: the per-process state of the plug-in library and
 *      of the client libraries linked beside it
 *
 * SYNOPSIS
 *      PlgDataT* PlgData(void);
 *
 * DESCRIPTION
 *      One record per process, kept in the core's zero-filled area (ContextGetPluginData,
 *      CONTEXT_PLUGIN_DATA_SIZE bytes), so it is zero when the process starts. Each field
 *      belongs to one unit and no other unit touches it. The record is ours in memory
 *      (pointers are 8 bytes); nothing stores it or sends it. A compile-time check keeps it
 *      inside the core's area; the area grows with the record.
 *
 *      PlgData is null while the process's context is not set up.
 */
#ifndef HV_PLUGIN_PLGDATA_H
#define HV_PLUGIN_PLGDATA_H

#include <stdint.h>

#include "core/context.h"

#ifdef __cplusplus
extern "C" {
#endif

/* File-transfer slots: a handle is the slot number. */
#define PLG_FILE_XFER_SLOTS 32

typedef struct PlgDataT {
    /* state-table loop (plgloop) */
    int32_t state; /* current plug-in state, 0 at start */

    /* job-manager conversation (plgjobmgr) */
    int32_t jobMgrCleanupRegistered; /* clean-up routine registered */
    void* jobMgrChannel;             /* MSG_ADDRESS of the command channel, one reference, or null */
    void* jobMgrAddress;             /* MSG_ADDRESS of the job manager, one reference, or null */

    /* GUI replies and object cookies */
    int32_t cookieCounter; /* last object cookie given */
    void* cookieMap;       /* map of object cookies, or null */

    /* file transfer (plgfilexfer) */
    void* fileXferSlots[PLG_FILE_XFER_SLOTS]; /* PLG_FILE_XFER_HANDLE, one reference, or null */
    int32_t fileXferSecurityDisabled;         /* PlgFileXferAllowAll was called */
    int32_t fileXferHandlersInstalled;        /* the 4301-4306 handlers are registered */
    void* fileXferPeers;                      /* LIST of MSG_ADDRESS allowed to transfer, or null */

    /* push plug-ins */
    void* pushMaster; /* the push master's records, or null */

    /* system exec */
    int32_t sysExecCounter; /* requests made */

    /* auditor client */
    void* auditorAddress; /* the connected auditor's MSG_ADDRESS, or null */

    /* statistics client */
    void* statsAddress;  /* the statistics manager's MSG_ADDRESS, or null */
    void* statsEnvelope; /* the reusable post envelope, or null */

    /* restore streams */
    void* restoreStreams; /* map of open restore streams, or null */

    /* report values */
    int64_t reportNow;             /* the report "now", seconds; 0 when not set */
    int32_t reportNowSet;          /* RepSetTimeNow has been called */
    int32_t reportNowBreakdown[7]; /* its local breakdown: hour, minute, second, year, month,
                                      day of month, day of week (0 Sunday) */
} PlgDataT;

PlgDataT* PlgData(void);

#ifdef __cplusplus
}

static_assert(sizeof(PlgDataT) <= CONTEXT_PLUGIN_DATA_SIZE,
              "the plug-in data area is too small for its record");
#endif

#endif
