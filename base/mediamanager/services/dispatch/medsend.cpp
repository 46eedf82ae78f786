/*
 * medsend - the one sending path of the operator-facing modules, with the test sink of
 * medsend.h in front of it.
 */
#include "medsend.h"

#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "medmgr.h"
#include "plugin/plggui.h"

namespace {
// Both hooks are shared by the whole process and start as null, which means real sending. A test
// that sets one must set it back to null, or later calls still go to it.
MedSendSinkT gSink = nullptr;
MedSendAuditorT gAuditor = nullptr;
} // namespace

extern "C" {

// With a sink, a null message is passed on as a null destination and the call still answers 1.
int32_t MedSendReply(MsgMessageO* message, int32_t type, void* body) {
    if (gSink != nullptr) {
        gSink(message != nullptr ? message->source : nullptr, type, body);
        return 1;
    }
    return MsgSendReply(message, type, body);
}

int32_t MedSendTo(MsgAddressO* address, int32_t type, void* body) {
    if (gSink != nullptr) {
        gSink(address, type, body);
        return 1;
    }
    return MsgSendObject(address, type, body);
}

int32_t MedSendGuiError(MsgAddressO* address, const char* text) {
    if (gSink != nullptr) {
        // The string lives only until the sink returns, so a sink that keeps it must take its own
        // reference.
        hv::ScopedObject<ObjStringO> s;
        s.p = ObjStringNew(text != nullptr ? text : "");
        gSink(address, 0, s.p);
        return 1;
    }
    return PluginErrorToGui(address, text);
}

void MedSendSetSink(MedSendSinkT sink) {
    gSink = sink;
}

int32_t MedSendChannelAuth(void** out, MsgMessageO* message) {
    *out = nullptr;
    /* over a channel, the source names the local channel end: an address without a machine */
    if (message == nullptr || !ObjCheckType(message->source, MSG_ADDRESS_MAGIC) ||
        message->source->machineName != nullptr)
        return 0;
    // The source is checked before the test auditor is asked, so a message from a plain host
    // address gets 0 in tests too.
    if (gAuditor != nullptr) {
        *out = gAuditor(0, nullptr);
        return *out != nullptr ? 1 : 0;
    }
    return MsgChannelGetAuth(out, message->source) == 1 && *out != nullptr ? 1 : 0;
}

int32_t MedSendAskAuditor(void** out, int32_t type, void* body, int32_t replyType, int32_t seconds) {
    *out = nullptr;
    // The test auditor answers at once; reply type and seconds play no part.
    if (gAuditor != nullptr) {
        *out = gAuditor(type, body);
        return *out != nullptr ? 1 : 0;
    }
    if (goMedMgrAuditor == nullptr || MsgSendObject(goMedMgrAuditor, type, body) != 1)
        return 0;
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> answer;
    if (!TimeCreateAndSetTimeout(limit.out(), seconds, 0) ||
        MsgWaitExclusiveWithTimeout(answer.out(), goMedMgrAuditor, replyType, limit.p) !=
            eMsgWaitResultSuccess ||
        answer.p == nullptr)
        return 0;
    *out = answer.p->body;
    // The body is moved out: clearing the field keeps the release of the message from freeing it,
    // and the caller now owns it.
    answer.p->body = nullptr;
    return 1;
}

void MedSendSetAuditor(MedSendAuditorT auditor) {
    gAuditor = auditor;
}

} /* extern "C" */
