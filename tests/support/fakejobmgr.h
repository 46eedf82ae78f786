/*
 * NAME
 *      fakejobmgr - a stand-in job manager for tests of plug-ins
 *
 * SYNOPSIS
 *      hvtest::FakeJobMgrScript script;          the plug-in's service, answers, cue
 *      int status = hvtest::RunFakeJobMgr(script);   the body of an adopted child
 *
 * DESCRIPTION
 *      Joins the running machine (adopted), starts the plug-in's service by a task through
 *      the process manager, opens the command channel to the started process and sends it
 *      JMGR_INSTANCE_INFO_MSG (1547) with a JOB_INSTANCE. It then answers the plug-in's
 *      requests from the script ({request type, answer type, body maker}), JMGR_REQUEST_SESSION_ID_MSG
 *      (1580) unless scripted with the job's session id (job 7, instance 1, phase 1) in
 *      JMGR_SESSION_ID_MSG (1581), and records, one
 *      line each in the notes file, what came: "got TYPE", "state TEXT" (1502) and
 *      "exit STATUS TEXT" (1512), and "plugin died" when the process manager reports the
 *      plug-in's end. On the cue request it does the cue instead of answering: sends
 *      JMGR_ABORT_JOB_MSG (1518), closes the command channel, or opens and closes a second
 *      channel to the plug-in and answers once the plug-in reports a state change. With
 *      pluginConnects it notes "jobmgr ID" and, instead of opening the channel, completes the
 *      one the plug-in opens to it (PlgJobMgrConnect); no 1547 is sent then. A cue on
 *      JMGR_DISCONNECT_MSG can send PMGR_KILL_YOURSELF_MSG over the channel before
 *      JMGR_DISCONNECTED_MSG, or ask the process manager to kill the plug-in and not answer.
 *      It ends when the plug-in has died or the time runs out; 0, or 10 and more for a failed
 *      step.
 *
 *      Media and indexes, unless scripted: JMGR_MEDIA_REQUEST_MSG (1505) is noted as "media
 *      START END SPACE WRITE" and answered with JMGR_MEDIA_ALLOCATION_MSG (1506) naming process
 *      devMgrId of the machine (when set); 1550 is answered 1551 and 1554 ("truncate LENGTH")
 *      1555, both true. On a stored, replaced or added index (1515, 1556, 1593) it pulls the
 *      plug-in's index file by file transfer into indexCopy while the plug-in waits, notes
 *      "pulled TYPE STATUS" and answers 1517 with a JMGR_RESULT that says whether the pull
 *      succeeded. On 1510 and 1519 it writes indexToSend into the file the plug-in named,
 *      notes "wrote TYPE STATUS" and answers 1511 with a BACKUP_INDEX_XFER_RESPONSE (not for
 *      1510 when answerLegacy is false).
 *
 *      Streams: a media request's continuation item is noted "continuation PIECE WRITE". Each write
 *      request gets the next piece of media ("media N" in the allocation's text); a read
 *      request (write 0) with a media directory gets the segment of the stand-in drive's
 *      catalog that holds its start position: segment start and length, file position and
 *      format 1 (noted "read START SEGSTART SEGLENGTH", or "read START none", answered
 *      with an allocation naming no device manager). 1530 is answered 1531 with a
 *      MEDMGR_BACKUP_RECORD whose stream map holds every stream met, with the key-hash
 *      block of recordPhrase when one is set. An on-tape index reported (1586) is noted as
 *      "indexwritten SEGMENT SIZE".
 */
#ifndef HV_TESTS_FAKEJOBMGR_H
#define HV_TESTS_FAKEJOBMGR_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/timeout.h"

namespace hvtest {

struct FakeJobMgrAnswer {
    int32_t request;
    int32_t answer;
    std::function<void*()> body; /* a new object, or null for none */
};

enum class FakeJobMgrCue { None, Abort, DropChannel, OtherChannelDown, KillFromJobMgr, KillFromProcMgr };

struct FakeJobMgrScript {
    std::string machine = "testhost";
    std::string service;
    std::string notes;
    std::vector<FakeJobMgrAnswer> answers;
    int32_t cueOn = 0;
    FakeJobMgrCue cue = FakeJobMgrCue::None;
    int seconds = 60;
    bool pluginConnects = false;
    int32_t devMgrId = 0;     /* the device manager named in media allocations */
    std::string indexCopy;    /* where pulled indexes are written */
    std::string indexToSend;  /* the index written into the plug-in's file */
    bool answerLegacy = true; /* 1510 is answered with 1511 */
    /* Streams: media for reading are allocated from the stand-in drive's catalog in this
     * media directory; the backup record lists the streams met in write media requests,
     * encrypted under recordPhrase when it is set (with its key-hash block); with
     * noRecord the record request is answered with a body of another kind. */
    std::string mediaDir;
    std::string recordPhrase;
    bool noRecord = false;
    int32_t mediaFormat = 1; /* the media format of every allocation */
};

int RunFakeJobMgr(const FakeJobMgrScript& script);

} // namespace hvtest

#endif
