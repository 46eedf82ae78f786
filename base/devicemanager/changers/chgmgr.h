/*
 * NAME
 *      chgmgr - the changer manager: one process per tape library, its operations table,
 *      its element and status records, and the hooks each changer-manager program supplies
 *
 * SYNOPSIS
 *      int ChgMgrMain(int argc, char** argv);
 *      int32_t ChgMgrDispatch(MsgMessageO* message);
 *      int32_t ChgSendStatus(DevMgrDevFdO* device, int32_t status, ListO* elements);
 *      int32_t ChgMgrSetDevice(MsgAddressO* manager, DevMgrDevFdO* device, ChgOps* ops);
 *
 * DESCRIPTION
 *      The media manager hands the process its library in a type-25 task; from then on every
 *      request is answered with a DEVMGR_RETURN sent to the task's requester, the only sender
 *      whose requests are served. The library is reached only through a copy of the ten
 *      operations of the table chosen for its type; each takes the library device first and
 *      returns a CHG_* result code (0 success).
 *
 *      Every move, import, export and align request quotes the inventory id sent with the
 *      last status 2; a request quoting another one is refused without touching the library.
 */
#ifndef HV_DEVICEMANAGER_CHGMGR_H
#define HV_DEVICEMANAGER_CHGMGR_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of the changer operations. */
#define CHG_SUCCESS 0
#define CHG_CHECK_CONDITION 2
#define CHG_FAILED 257
#define CHG_NOT_SUPPORTED 266
#define CHG_DEV_OS_FAILED 272
#define CHG_UNIT_ATTENTION 273
#define CHG_NO_INIT_RANGE 274
#define CHG_CLEANING_RETURNED 283

/* Codes of DEVMGR_CHG_STATUS_RESULT. */
#define CHG_STATUS_OFFLINE 1
#define CHG_STATUS_ONLINE 2
#define CHG_STATUS_INVALID_DEVICE 3
#define CHG_STATUS_OPEN_FAILED 5
#define CHG_STATUS_GEOMETRY_CHANGED 6

/* Element types and states, barcode states. */
enum {
    CHG_ELEMENT_STORAGE = 2,
    CHG_ELEMENT_PORT = 3,
    CHG_ELEMENT_DRIVE = 4,
    CHG_ELEMENT_IMPORT_PORT = 10,
    CHG_ELEMENT_EXPORT_PORT = 11
};
enum {
    CHG_STATE_EMPTY = 1,
    CHG_STATE_FULL = 2,
    CHG_STATE_NO_MAGAZINE = 3,
    CHG_STATE_ERROR = 4,
    CHG_STATE_NO_ACCESS = 6
};
enum {
    CHG_BARCODE_NONE = 1,
    CHG_BARCODE_READ = 2,
    CHG_BARCODE_UNREADABLE = 3,
    CHG_BARCODE_NOT_REPORTED = 4,
    CHG_BARCODE_NO_STATE = 5,
    CHG_BARCODE_CLEANING = 6
};

/* Library types of DEVMGR_DEVFD. */
#define CHG_LIBRARY_SCSI 5
#define CHG_LIBRARY_DISK 7

/* CHG_FD is ChgFdO of messages/msgdevmgr.h. */

/* CHG_ELEMENT_STATUS_RESULT, DEVMGR_MOVE_MEDIA and DEVMGR_MOVE_MEDIA_RESULT are in messages/msgdevmgr.h. */

/* DEVMGR_DEVICE_CHGSTATUS, DEVMGR_STATUS, DEVMGR_PREVENT_ENTRY_EXIT_RETURN and
 * DEVMGR_CHG_STATUS_RESULT: msgdevmgr.h. */

/* The ten changer operations, in their fixed order. */
typedef struct ChgOps {
    int32_t (*Open)(DevMgrDevFdO* device);  /* 0 */
    int32_t (*Close)(DevMgrDevFdO* device); /* 1 */
    int32_t (*Check)(DevMgrDevFdO* device); /* 2 */
    int32_t (*ScanDevices)(void* search);   /* 3: {tree node, channel} */
    int32_t (*MoveMedia)(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                         char** text);                               /* 4 */
    int32_t (*AllowEntryExit)(DevMgrDevFdO* device);                 /* 5 */
    int32_t (*PreventEntryExit)(DevMgrDevFdO* device, ListO* ports); /* 6 */
    int32_t (*StatusChanged)(DevMgrDevFdO* device);                  /* 7 */
    int32_t (*AlignElements)(DevMgrDevFdO* device, DevMgrMoveMediaO* request, DevMgrMoveMediaResultO* result,
                             char** text);    /* 8 */
    int32_t (*IsReady)(DevMgrDevFdO* device); /* 9 */
} ChgOps;

/* The changer manager's process-wide state. */
typedef struct ChgMgrContextT {
    MsgAddressO* manager; /* the task's requester */
    DevMgrDevFdO* device; /* the library; null until the task */
    ChgOps ops;           /* the chosen table */
    int32_t haveOps;
    int32_t requestId;
    UniqueT inventory; /* sent with the last status 2 */
    char* lastText;    /* the last display text sent; null for none */
    int32_t textSent;  /* lastText is meaningful */
    int32_t doorOpen;
    int32_t vlsWait;
    int32_t vlsRequestId;
    ListO* held;      /* requests held during a VLS wait */
    int32_t checkNow; /* the status timer has been set to expire now */
    int32_t exit;
} ChgMgrContextT;

extern ChgMgrContextT gtChgMgr;

int ChgMgrMain(int argc, char** argv);
/* One message: served, held or returned as unknown. Does not release it. */
int32_t ChgMgrDispatch(MsgMessageO* message);
/* The status check of the loop. */
void ChgMgrCheckStatus(void);
/* Sends the display text when it differs from the last one sent (null clears). */
void ChgMgrSendStatusText(const char* text);
int32_t ChgMgrSendManagerMsg(int32_t type, int32_t status, const char* text, void* result, int32_t withDump);
int32_t ChgSendStatus(DevMgrDevFdO* device, int32_t status, ListO* elements);
void ChgMgrRegisterKinds(void);

/* Variant hooks: each changer-manager program links its own set. */
const ChgOps* const* ChgMgrGetOpsList(void);
int32_t ChgMgrSetDevice(MsgAddressO* manager, DevMgrDevFdO* device, ChgOps* ops);
const char* ChgMgrRootName(void);
void ChgMgrLogFileName(char* buffer, int32_t size, const char* instance);
int32_t ChgMgrReceive(MsgMessageO** out, TimeTimeoutO* timeout);
void ChgMgrInitialize(void);

/* What a changer type's ScanDevices gets from a device search: the root node the libraries
 * found go under, the address of the command channel their progress messages go to (null:
 * none), and whether templates and drive serial numbers are attached. */
typedef struct ChgSearchContextT {
    struct TreeNodeO* root;
    MsgAddressO* channel;
    int32_t autoScan;
} ChgSearchContextT;

#ifdef __cplusplus
}
#endif

#endif
