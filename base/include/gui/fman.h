/*
 * NAME
 *      fman - the GUI foreman's bookkeeping: GUI proxies per server, plug-in requests,
 *      and the texts of failed connections
 *
 * SYNOPSIS
 *      #include "gui/fman.h"
 *
 *      int32_t FmanSetupMessaging(FmanListeningHandlerT listening, FmanFailedHandlerT failed,
 *                                 FmanProxyFailedHandlerT proxyFailed, FmanGuiChannelTestT isGui);
 *      int32_t FmanProcessMessage(MsgMessageO* message);
 *      const char* ConnectErrorString(void* connected);
 *      const char* FmanFailedErrorString(int32_t code);
 *
 * DESCRIPTION
 *      The foreman is a program outside the system; this is the ABI it builds against. It
 *      calls FmanSetupMessaging once with its four handlers and then hands every message it
 *      receives to FmanProcessMessage, which keeps one GUI proxy per server (the service
 *      "GUI Proxy", started by that server's process manager), passes the GUI's plug-in
 *      requests to it, and reports the outcome through the handlers:
 *
 *      listening    (FMAN_PLUGIN_LISTENING, the connect message): the plug-in of a request
 *                   listens at host and port; the GUI connects there and sends the token
 *      failed       (FMAN_FAILED_TO_START_PLUGIN): a request failed; it is forgotten
 *      proxyFailed  (FMAN_PROXY_FAILED): a server's proxy could not start (retry 1: its
 *                   requests stay pending until FMAN_PROXY_PASSWORD_MSG or
 *                   FMAN_CANCEL_PROXY_MSG) or its connection was aborted (retry 0)
 *      isGui        (source address): non-zero when that address is the GUI's channel,
 *                   whose loss ends the foreman
 *
 *      The first three may be null. The objects a handler is given are lent for the call;
 *      a handler that keeps one takes a reference of its own (ObjIncRefCount).
 *
 *      FmanProcessMessage answers 1 for every type it serves (also when the body could not
 *      be read) and 0 for any other type, which the caller handles itself. It ends the
 *      process (ProcCleanup) on PMGR_KILL_YOURSELF_MSG from the local process manager and
 *      when the GUI's channel goes down.
 *
 *      Senders are judged as the core's wait loop judges them: a process death only from
 *      a process manager entitled to report it, a kill only from the local process manager,
 *      and a plug-in's MSG_CONNECT_MSG only from the plug-in recorded for the request or
 *      the GUI proxy of the request's server (the proxy opens the channel on the plug-in's
 *      behalf); any other is traced and ignored.
 *
 *      ConnectErrorString gives the text of a MSG_CONNECTED body's error code, and
 *      FmanFailedErrorString that of a process error code. Both return text that is not
 *      a copy.
 *
 * DIAGNOSTICS
 *      Traced under FMANUTIL; nothing is logged.
 */
#ifndef HV_GUI_FMAN_H
#define HV_GUI_FMAN_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/fman.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The foreman's handlers, in the order FmanSetupMessaging takes them. */
typedef void (*FmanListeningHandlerT)(FmanPluginListeningO* listening, MsgMessageO* connect);
typedef void (*FmanFailedHandlerT)(FmanFailedToStartPluginO* failed);
typedef void (*FmanProxyFailedHandlerT)(FmanProxyFailedO* failed);
typedef int32_t (*FmanGuiChannelTestT)(MsgAddressO* source);

/* Codes the foreman side reports (texts of ProcErrorString). */
#define FMAN_ERR_UNKNOWN (-1)          /* the proxy's start confirmation could not be read */
#define FMAN_ERR_CANCELLED 6           /* every request of an aborted server connection */
#define FMAN_ERR_INVALID_ARGUMENTS 7   /* the task request for a new proxy could not be sent */
#define FMAN_ERR_PROXY_DIED 8          /* proxy died or could not take its messages */
#define FMAN_ERR_MACHINE_UNAVAILABLE 9 /* machine down or unreachable */
#define FMAN_ERR_PLUGIN_DIED 21        /* a plug-in process died */
#define FMAN_ERR_PROXY_REFUSED 22      /* the proxy refused to run */

/* Product version (version * 1000 + build) up to which a server's proxy gets no
 * MSG_READY_FOR_PROXY_MSG. */
#define FMAN_LEGACY_SERVER_VERSION 7000005

int32_t FmanSetupMessaging(FmanListeningHandlerT listening, FmanFailedHandlerT failed,
                           FmanProxyFailedHandlerT proxyFailed, FmanGuiChannelTestT isGui);
int32_t FmanProcessMessage(MsgMessageO* message);
const char* ConnectErrorString(void* connected);
const char* FmanFailedErrorString(int32_t code);

#ifdef __cplusplus
}
#endif

#endif
