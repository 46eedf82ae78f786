/*
 * NAME
 *      avptrust - whom the auditor trusts, and the callbacks of its open screens
 *
 * SYNOPSIS
 *      int32_t AudMsgIsFromTrustedSource(char** machineName, void** authorisation,
 *                                        MsgMessageO* message);
 *      int32_t AudScreenCallbackHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      A message is trusted when it comes from a process of this machine, or through a
 *      proxy channel that carries a logon authorisation; what that authorisation allows is
 *      the request handler's to check. On success machineName gets a copy of the
 *      originating machine's name (MemFree) and, for a proxied message, authorisation gets
 *      one reference to the channel's logon cookie; for a local message it stays null.
 *
 *      AudScreenCallbackHandler is the wait handler a screen-opening action registers for
 *      PLUGIN_SCREEN_CALLBACK_MSG (1711) with its AUD_SCREEN_CALLBACK as cookie. A callback
 *      from another source than the one that asked for the screen is not this screen's
 *      (1: offered to the next open screen); a routine that answers 1 has finished its
 *      screen, whose registration is then removed.
 */
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "messages/msgtypes.h"
#include "hv/tracemodule.h"

#include "auditor.h"

HV_TRACE_MODULE("AVPTRUST")

extern "C" {

/* AudMsgIsFromTrustedSource - local, or proxied over an authorised channel */
int32_t AudMsgIsFromTrustedSource(char** machineName, void** authorisation, MsgMessageO* message) {
    if (machineName != nullptr)
        *machineName = nullptr;
    if (authorisation != nullptr)
        *authorisation = nullptr;
    if (message == nullptr || message->source == nullptr)
        return 0;
    if (!MsgIsFromAChannel(message) && MsgIsFromLocalMachine(message)) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Message is local, trusting");
        if (machineName != nullptr)
            *machineName = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
        return 1;
    }
    void* peer = nullptr;
    if (MsgGetProxyPeer(&peer, message) && peer != nullptr) {
        void* auth = nullptr;
        bool authorised = MsgChannelGetAuth(&auth, message->source) && auth != nullptr;
        if (!authorised) {
            ModuleTrace(2, 0, TRACE_NORMAL, "Have no auth cookie for this proxy channel");
            ObjRelease(&peer);
            return 0;
        }
        ModuleTrace(3, 0, TRACE_NORMAL, "Proxy channel is authorised");
        if (machineName != nullptr) {
            const char* name = MsgGetMachineName(static_cast<MsgAddressO*>(peer));
            *machineName = StrDuplicateIntoPool(name != nullptr ? name : "", MemGetDefaultPoolId());
        }
        if (authorisation != nullptr)
            *authorisation = auth;
        else
            ObjRelease(&auth);
        ObjRelease(&peer);
        return 1;
    }
    ObjRelease(&peer);
    ModuleTrace(4, 0, TRACE_NORMAL, "Message not from local or proxied source");
    return 0;
}

/* AudScreenCallbackHandler - a callback of one open screen */
int32_t AudScreenCallbackHandler(MsgMessageO* message, void* cookie) {
    auto* record = static_cast<AudScreenCallbackO*>(cookie);
    if (record == nullptr || record->routine == nullptr || !MsgIsFrom(message, record->source))
        return eMsgWaitResultNotHandled;
    if (record->routine(message, record) == 1)
        MsgWaitRemoveHandler(PLUGIN_SCREEN_CALLBACK_MSG, AudScreenCallbackHandler, record);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
