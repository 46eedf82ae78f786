/*
 * queueclient - a job manager's side of the media request queue, for the tests that send
 * MMGR_MEDIA_REQUEST_MSG (6201) to a running media manager: one backup request as the job
 * manager fills it, and the answer (6202) it gets, noted as lines in a notes file.
 */
#ifndef HV_MEDIAMANAGER_TESTS_DAEMON_QUEUECLIENT_H
#define HV_MEDIAMANAGER_TESTS_DAEMON_QUEUECLIENT_H

#include <chrono>
#include <string>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "mediamanager/medmedia.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace queuetest {

/* Logged - how many records with the log id the log daemon in home has stored */
inline size_t Logged(const std::string& home, int32_t id) {
    size_t n = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadSentRecords(home))
        n += r.logId == id ? 1 : 0;
    return n;
}

/* What the job manager puts into the request. */
struct Backup {
    uint32_t job = 7;
    int32_t timeout = 0; /* seconds; 0 never expires */
    int32_t userId = 42;
    bool quotaApplies = false;
    int32_t quotaGb = 0;
    int32_t requestNumber = 1;
};

/* Sends the backup request to the media manager and notes "sent" (or "not sent") and then
 * "answer SUCCESS CODE TEXT" or "no answer" after waitSeconds. */
inline void RequestAndNote(MsgAddressO* medmgr, const std::string& notes, const Backup& b, int waitSeconds) {
    MedMgrMediaRequestO* r = nullptr;
    ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    UniqueCreateSessionId(&r->sessionId, b.job, 1, 1);
    r->requestType = 1;
    r->requiredSize = 1048576;
    r->userId = b.userId;
    r->quotaApplies = b.quotaApplies ? 1 : 0;
    r->quotaGb = b.quotaGb;
    r->requestNumber = b.requestNumber;
    MedMgrRequestTimeoutO* t = nullptr;
    ObjCreate(&t, MedMgrRequestTimeoutO, MEDMGR_REQUEST_TIMEOUT_MAGIC, MEDMGR_REQUEST_TIMEOUT_FORMAT,
              MemGetDefaultPoolId());
    t->seconds = b.timeout;
    ListSetExtensionItem(&r->extensions, t);
    ObjRelease(&t);
    bool sent = MsgSendObject(medmgr, MMGR_MEDIA_REQUEST_MSG, r) == 1;
    ObjRelease(&r);
    hvtest::AppendLine(notes, sent ? "sent" : "not sent");
    MsgMessageO* answer = hvtest::AwaitMessage(MMGR_MEDIA_ALLOCATION_MSG, std::chrono::seconds(waitSeconds));
    if (answer != nullptr && ObjCheckType(answer->body, MEDMGR_MEDIA_ALLOCATION_MAGIC)) {
        auto* a = static_cast<MedMgrMediaAllocationO*>(answer->body);
        hvtest::AppendLine(notes, "answer " + std::to_string(a->success) + " " +
                                      std::to_string(a->resultCode) + " " +
                                      (a->text != nullptr ? a->text : ""));
    } else {
        hvtest::AppendLine(notes, "no answer");
    }
    ObjRelease(&answer);
}

} // namespace queuetest

#endif
