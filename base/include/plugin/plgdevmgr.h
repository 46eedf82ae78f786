/*
 * NAME
 *      plgdevmgr - the plug-in's data connection to the device manager that holds its drive
 *
 * SYNOPSIS
 *      int32_t PlgDevMgrConnectForWrite(DataChannelO** out, JmgrMediaAllocationO* allocation,
 *                                       DevMgrDataConnectionOptionsO* options);
 *      int32_t PlgDevMgrConnectForRead(DataChannelO** out, JmgrMediaAllocationO* allocation,
 *                                      DevMgrDataConnectionOptionsO* options);
 *      int32_t PlgDevMgrDisconnect(MsgAddressO** devMgr, DataChannelO** channel);
 *      int32_t PlgDevMgrOffsetPosition(MsgAddressO* devMgr, int64_t position, int64_t length,
 *                                      const UniqueT* sessionId);
 *      int32_t PlgDevMgrTruncateRead(MsgAddressO* devMgr);
 *      int32_t PlgDevMgrNdmpTransferStart(void** out, MsgAddressO* devMgr, int64_t offset, int64_t bytes,
 *                                         const UniqueT* id, const char* server, int32_t addressTypes,
 *                                         int32_t flag, void* object);
 *
 * DESCRIPTION
 *      A connect asks the allocation's device manager (its first field) for a data channel
 *      (2511 to write, 2510 to read) and accepts the DATA_CHANNEL_CONNECT_MSG it answers
 *      with. While it waits, the device manager's death ends the wait; a refusal (2580 or
 *      2581) ends the connect as well. Either way the connect gives 0 and leaves no handler
 *      behind. A disconnect closes (2513, answered 2512), writes the channel's statistics
 *      report and releases channel and address, clearing both places; it always gives 1.
 *      Position (2514) and truncate (2450) are sent without waiting. An NDMP transfer start
 *      (2400) waits for 2401 and gives the mover's addresses (a new reference) on success.
 */
#ifndef HV_PLUGIN_PLGDEVMGR_H
#define HV_PLUGIN_PLGDEVMGR_H

#include <stdint.h>

#include "core/datachannel.h"
#include "core/msgbase.h"
#include "core/unique.h"
#include "messages/msgdevmgr.h"
#include "plugin/plgjobmedia.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t PlgDevMgrConnectForWrite(DataChannelO** out, JmgrMediaAllocationO* allocation,
                                 DevMgrDataConnectionOptionsO* options);
int32_t PlgDevMgrConnectForRead(DataChannelO** out, JmgrMediaAllocationO* allocation,
                                DevMgrDataConnectionOptionsO* options);
int32_t PlgDevMgrDisconnect(MsgAddressO** devMgr, DataChannelO** channel);
int32_t PlgDevMgrOffsetPosition(MsgAddressO* devMgr, int64_t position, int64_t length,
                                const UniqueT* sessionId);
int32_t PlgDevMgrTruncateRead(MsgAddressO* devMgr);
int32_t PlgDevMgrNdmpTransferStart(void** out, MsgAddressO* devMgr, int64_t offset, int64_t bytes,
                                   const UniqueT* id, const char* server, int32_t addressTypes, int32_t flag,
                                   void* object);

#ifdef __cplusplus
}
#endif

#endif
