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
 *
 * DESCRIPTION
 *      Without a sink the calls are MsgSendReply, MsgSendObject and PluginErrorToGui. With
 *      one, the sink gets the destination (the message's source for a reply), the type and
 *      the body instead, and the call answers 1; a GUI error reaches the sink as type 0 with
 *      the text as a string object.
 */
#ifndef HV_MEDIAMANAGER_MEDSEND_H
#define HV_MEDIAMANAGER_MEDSEND_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MedSendSinkT)(MsgAddressO* to, int32_t type, void* body);

int32_t MedSendReply(MsgMessageO* message, int32_t type, void* body);
int32_t MedSendTo(MsgAddressO* address, int32_t type, void* body);
int32_t MedSendGuiError(MsgAddressO* address, const char* text);
void MedSendSetSink(MedSendSinkT sink); /* null sends again */

#ifdef __cplusplus
}
#endif

#endif
