/*
 * NAME
 *      plgpush - push plug-ins: a master that hook processes push their data through, and
 *      the hooks' progress slots inside the master's progress buffer
 *
 * SYNOPSIS
 *      int32_t PlgPushMasterInitialize(MsgAddressO* jobMgr, const UniqueT* backupId,
 *                                      const UniqueT* sessionId, void* backupInfo);
 *      void    PlgPushMasterCleanup(void);
 *      int32_t PlgPushMonitorInitialize(int32_t hookDataSize);
 *      int32_t PlgPushMasterConnect(MsgAddressO* master);
 *      PlgMonitorO* PlgPushMonitorAttach(void);
 *      void    PlgPushMonitorWalk(PlgMonitorO* master, PlgPushWalkRoutineT routine, void* cookie);
 *      ... and the further calls below.
 *
 * DESCRIPTION
 *      The master answers its hooks' questions (job manager 1779/1778, backup id 1775/1774,
 *      session id 1773/1772, backup information 1771/1770), registering each asker as a
 *      hook; hands out and takes back progress slots (1765/1764, 1763/1762); forgets a hook
 *      that disconnects (1767/1766), freeing its slots; and forwards a job abort (1518)
 *      from its job manager to every hook, leaving the abort to its own handlers as well.
 *      A hook asks with a wait without time-out. A monitor of the master walks every hook
 *      slot with one attachment, on private copies; a slot whose hook went is marked
 *      complete.
 *
 * BUFFER (the master's progress buffer, little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     bytes from offset 8 to the end
 *      4       4     kept by the process manager
 *      8       4     marker: PUSH_MAGIC
 *      12      4     1 when at least one slot fits
 *      16      4     number of slots
 *      20      4     slot size: the hook data size rounded up to 4, plus 48
 *      24      ...   slot i at 24 + i * slot size, laid out as a progress buffer of its own:
 *                    size (slot size - 8), owner number (0 free), progress information,
 *                    the hook's data at 48
 *
 * DIAGNOSTICS
 *      A slot offset, slot count or size that does not fit the master's buffer is refused:
 *      no monitor, no walk.
 */
#ifndef HV_PLUGIN_PLGPUSH_H
#define HV_PLUGIN_PLGPUSH_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/unique.h"
#include "plugin/plgprogress.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_PUSH_MARKER_AT 8
#define PLG_PUSH_READY_AT 12
#define PLG_PUSH_COUNT_AT 16
#define PLG_PUSH_SLOT_SIZE_AT 20
#define PLG_PUSH_SLOTS_AT 24
#define PLG_PUSH_OWNER_AT 4 /* in a slot */

/* PLGPUSH_HOOK "o;o;": a hook of the master. */
typedef struct PlgPushHookO {
    MsgAddressO* address; /* o */
    ListO* owners;        /* o: LIST of OBJ_INTEGER, the owner numbers of its slots */
} PlgPushHookO;

typedef void (*PlgPushWalkRoutineT)(PlgMonitorO* monitor, void* cookie);

/* Master side */
int32_t PlgPushMasterInitialize(MsgAddressO* jobMgr, const UniqueT* backupId, const UniqueT* sessionId,
                                void* backupInfo);
void PlgPushMasterCleanup(void);
int32_t PlgPushMonitorInitialize(int32_t hookDataSize);
MsgAddressO* PlgPushHookAddress(void);
int32_t PlgPushIsHookAddress(MsgAddressO* address);

/* Hook side */
int32_t PlgPushMasterConnect(MsgAddressO* master);
int32_t PlgPushMasterDisconnect(void);
int32_t PlgPushGetJmgrAddress(MsgAddressO** out);
int32_t PlgPushGetBackupId(void** out);
int32_t PlgPushGetSessionId(void** out);
int32_t PlgPushGetBackupInfo(void** out);
int32_t PlgPushSendIndexInfo(void* entries);
int32_t PlgPushSendIndexInfoNoHandshake(void* entries);
int32_t PlgPushGetHookAddress(MsgAddressO** out, MsgAddressO* address);
PlgMonitorO* PlgPushMonitorAttach(void);
void PlgPushMonitorDetach(PlgMonitorO** monitor);

/* Monitoring side */
int32_t PlgPushIsPushMonitor(PlgMonitorO* monitor);
void PlgPushMonitorWalk(PlgMonitorO* master, PlgPushWalkRoutineT routine, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
