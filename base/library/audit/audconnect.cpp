/*
 * NAME
 *      audconnect - saying hello to the auditor of a server, and the kept address
 *
 * DESCRIPTION
 *      The auditor's address (server name, process 8) is kept in the plug-in data area
 *      only once the auditor has said hello back from exactly that address; a failed
 *      connect leaves an earlier connection in place. Each attempt waits 2 seconds of its
 *      own; the hello is sent again before the second and third.
 *
 * DIAGNOSTICS
 *      Failures are traced at ALWAYS; AudConnect returns 0.
 */
#include "auditor/audconnect.h"

#include "audstate.h"
#include "core/locale.h"
#include "core/msgsend.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"

HV_TRACE_MODULE("AUDCONCT")

namespace {

constexpr int kAttempts = 3;
constexpr int32_t kAttemptSeconds = 2;

/* helloBack - one attempt: the auditor's hello from that address within 2 seconds */
bool helloBack(MsgAddressO* auditor) {
    hv::ScopedObject<TimeTimeoutO> limit;
    if (!TimeCreateAndSetTimeout(limit.out(), kAttemptSeconds, 0))
        return false;
    hv::ScopedObject<MsgMessageO> hello;
    return MsgReceiveMsgTypeFromAddress(hello.out(), AUD_HELLO_MSG, auditor, limit.p) == 1 &&
           hello.p != nullptr;
}

} // namespace

namespace aud {

MsgAddressO* Auditor() {
    PlgDataT* data = PlgData();
    return data != nullptr ? static_cast<MsgAddressO*>(data->auditorAddress) : nullptr;
}

void KeepAuditor(MsgAddressO* address) {
    PlgDataT* data = PlgData();
    if (data == nullptr)
        return;
    if (address != nullptr)
        ObjIncRefCount(address);
    if (data->auditorAddress != nullptr)
        ObjRelease(&data->auditorAddress);
    data->auditorAddress = address;
}

void GiveText(char** place, int32_t number, const char* dflt) {
    if (place != nullptr)
        *place = LocaleGetString(dflt, number);
}

} // namespace aud

extern "C" {

/* AudConnect - hello to the auditor of the server, up to three attempts */
int32_t AudConnect(const char* serverName) {
    if (serverName == nullptr || serverName[0] == '\0') {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Bad server name");
        return 0;
    }
    hv::ScopedObject<MsgAddressO> auditor;
    if (!MsgCreateAddress(auditor.out(), serverName, AUD_AUDITOR_PROCESS_ID) || auditor.p == nullptr)
        return 0;
    if (!MsgSendObject(auditor.p, AUD_HELLO_MSG, nullptr)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to say HELLO to auditor");
        return 0;
    }
    for (int attempt = 1; attempt <= kAttempts; attempt++) {
        if (attempt > 1) {
            ModuleTrace(3, 0, TRACE_ALWAYS, "Trying again. Sending another hello msg to Auditor...");
            if (!MsgSendObject(auditor.p, AUD_HELLO_MSG, nullptr)) {
                ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to say HELLO to auditor");
                return 0;
            }
        }
        if (helloBack(auditor.p)) {
            ModuleTrace(4, 0, TRACE_ALWAYS, "Connected to auditor on '%s'", serverName);
            aud::KeepAuditor(auditor.p);
            return 1;
        }
        ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to connect to auditor on '%s', (attempt %ld)", serverName,
                    long(attempt));
    }
    return 0;
}

} // extern "C"
