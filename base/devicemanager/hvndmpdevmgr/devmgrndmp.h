/*
 * NAME
 *      devmgrndmp - the NDMP data-service proxy of hvndmpdevmgr
 *
 * SYNOPSIS
 *      void    DevMgrNdmpProxyRegister(void);
 *      int32_t DevMgrNdmpProxyIsChannel(const MsgMessageO* message);
 *      void    DevMgrNdmpProxyClose(void);
 *
 * DESCRIPTION
 *      The plug-in of the current transfer opens a message channel to the device manager
 *      and sends NDMP DATA requests on it; they go to the drive's NDMP server on the device
 *      manager's connection, and what the server sends back (replies, notifications, log and
 *      file-history posts) goes back on the channel. Without a plug-in the server's log
 *      posts become log lines.
 */
#ifndef HV_DEVICEMANAGER_DEVMGRNDMP_H
#define HV_DEVICEMANAGER_DEVMGRNDMP_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the proxy's handler table with the wait loop. */
void DevMgrNdmpProxyRegister(void);
/* 1 when the message (a channel-down) names the proxy channel. */
int32_t DevMgrNdmpProxyIsChannel(const MsgMessageO* message);
/* Closes and forgets the proxy channel. */
void DevMgrNdmpProxyClose(void);

#ifdef __cplusplus
}
#endif

#endif
