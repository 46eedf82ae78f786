/*
 * daemonlab - the machine of the media manager's tests of the daemon: the built auditor and
 * hvmedmgr, and the wait in a probe for the media manager to answer
 *
 * SYNOPSIS
 *      options.programs = daemonlab::Programs();       "Auditor" and "Media Manager"
 *      options.procmgr = daemonlab::StartOfDay();       both at start of day, each waited for
 *      bool up = daemonlab::MediaManagerAnswers();      in a process adopted by the machine
 *
 * DESCRIPTION
 *      MediaManagerAnswers asks the media manager (process 4) for its NDMP servers until it
 *      answers, 30 times at the most with 2 s for each answer: a media manager that has not
 *      registered yet is unreachable. Whatever else arrives meanwhile is dropped.
 */
#ifndef HV_MEDIAMANAGER_TESTS_DAEMON_DAEMONLAB_H
#define HV_MEDIAMANAGER_TESTS_DAEMON_DAEMONLAB_H

#include <chrono>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace daemonlab {

inline std::string Programs() {
    return hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr"));
}

inline std::string StartOfDay() {
    return hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
}

inline bool MediaManagerAnswers() {
    MsgAddressO* medmgr = hvtest::LocalProcess(4);
    MsgMessageO* answer = nullptr;
    for (int tries = 0; answer == nullptr && tries < 30; ++tries) {
        MsgSendObject(medmgr, MMGR_NDMP_SERVER_LIST_REQUEST_MSG, nullptr);
        answer = hvtest::AwaitMessage(MMGR_NDMP_SERVER_LIST_REPLY_MSG, std::chrono::seconds(2));
    }
    bool answered = answer != nullptr;
    ObjRelease(&answer);
    ObjRelease(&medmgr);
    return answered;
}

} // namespace daemonlab

#endif
