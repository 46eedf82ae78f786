/*
 * medsend - the one sending path of the operator-facing modules, with the test sink of
 * medsend.h in front of it.
 */
#include "medsend.h"

#include "core/objwrappers.h"
#include "hv/scoped.h"
#include "plugin/plggui.h"

namespace {
MedSendSinkT gSink = nullptr;
}

extern "C" {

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

} /* extern "C" */
