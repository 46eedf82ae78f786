/*
 * NAME
 *      medsend - how the operator-facing modules (lists, browse tree, reports, index
 *      compression) send, with a sink that a test program puts in the way
 *
 * SYNOPSIS
 *      int32_t MedSendReply(MsgMessageO* message, int32_t type, void* body);
 *      int32_t MedSendTo(MsgAddressO* address, int32_t type, void* body);
 *      int32_t MedSendGuiError(MsgAddressO* address, const char* text);
 *      void    MedSendSetSink(MedSendSinkT sink);
 *      int32_t MedSendChannelAuth(void** out, MsgMessageO* message);
 *      int32_t MedSendAskAuditor(void** out, int32_t type, void* body, int32_t replyType, int32_t seconds);
 *      void    MedSendSetAuditor(MedSendAuditorT auditor);
 *
 * DESCRIPTION
 *      Without a sink the calls are MsgSendReply, MsgSendObject and PluginErrorToGui. With
 *      one, the sink gets the destination (the message's source for a reply), the type and
 *      the body instead, and the call answers 1; a GUI error reaches the sink as type 0 with
 *      the text as a string object.
 *
 *      MedSendChannelAuth gives the authorisation of the channel the message came on (0 when
 *      it came on none, or the channel's is unreadable). MedSendAskAuditor sends the body to
 *      the media manager's auditor and waits, exclusively, up to the seconds for the reply
 *      type from it; out gets the reply's body. With a test auditor set, both ask it instead:
 *      a channel message then has the authorisation the test auditor gives for type 0.
 */
#ifndef HV_MEDIAMANAGER_MEDSEND_H
#define HV_MEDIAMANAGER_MEDSEND_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MedSendSinkT)(MsgAddressO* to, int32_t type, void* body);
/* A test auditor: the reply body (a new reference) to the request, or null for none. */
typedef void* (*MedSendAuditorT)(int32_t type, void* body);

int32_t MedSendReply(MsgMessageO* message, int32_t type, void* body);
int32_t MedSendTo(MsgAddressO* address, int32_t type, void* body);
int32_t MedSendGuiError(MsgAddressO* address, const char* text);
void MedSendSetSink(MedSendSinkT sink); /* null sends again */
int32_t MedSendChannelAuth(void** out, MsgMessageO* message);
int32_t MedSendAskAuditor(void** out, int32_t type, void* body, int32_t replyType, int32_t seconds);
void MedSendSetAuditor(MedSendAuditorT auditor); /* null asks the real one again */

#ifdef __cplusplus
}
#endif

#endif
