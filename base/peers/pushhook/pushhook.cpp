/*
 * NAME
 *      pushhook - a hook process of a push data plug-in
 *
 * SYNOPSIS
 *      hvpushhook MASTER_PROCESS_ID SLOTS disconnect|abort NOTES_FILE
 *
 * DESCRIPTION
 *      Joins the machine adopted, connects to the master, asks it everything a hook asks,
 *      sends one index-entries object, takes SLOTS progress slots and writes its progress
 *      into each, notes "ready", and then either disconnects once its notes file holds a
 *      line "disconnect", or waits for the job abort that the master forwards. Each step is
 *      one line in the notes file.
 *
 * DIAGNOSTICS
 *      Exit status 0, or 2 for bad arguments, 3 when it cannot join the machine.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "messages/msgtypes.h"
#include "plugin/plgpush.h"

namespace {

std::string gNotes;

void note(const std::string& line) {
    std::ofstream out(gNotes, std::ios::app);
    out << line << "\n";
}

bool told(const std::string& line) {
    std::ifstream in(gNotes);
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}

std::string kindOf(void* object) {
    struct Kind {
        uint32_t magic;
        const char* name;
    };
    for (const Kind& k : {Kind{MSG_ADDRESS_MAGIC, "MSG_ADDRESS"}, Kind{OBJ_UNIQUE_MAGIC, "OBJ_UNIQUE"},
                          Kind{BROWSE_BACKUP_INFO_MAGIC, "BROWSE_BACKUP_INFO"}})
        if (ObjCheckType(object, k.magic))
            return k.name;
    return object != nullptr ? "other" : "none";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    int32_t masterId = int32_t(strtol(argv[1], nullptr, 10));
    int slots = atoi(argv[2]);
    std::string mode = argv[3];
    gNotes = argv[4];
    if (!ProcInitializeTags(-2, 9, "Push hook", -1))
        return 3;
    MsgAddressO* master = nullptr;
    MsgCreateAddress(&master, SysLocalMachineName(), masterId);
    note("hook connect " + std::to_string(PlgPushMasterConnect(master)));

    MsgAddressO* jobMgr = nullptr;
    void* backupId = nullptr;
    void* sessionId = nullptr;
    void* info = nullptr;
    int32_t got = PlgPushGetJmgrAddress(&jobMgr);
    note("hook jmgr " + std::to_string(got) + " " + kindOf(jobMgr));
    got = PlgPushGetBackupId(&backupId);
    note("hook backup id " + std::to_string(got) + " " + kindOf(backupId));
    got = PlgPushGetSessionId(&sessionId);
    note("hook session id " + std::to_string(got) + " " + kindOf(sessionId));
    got = PlgPushGetBackupInfo(&info);
    note("hook info " + std::to_string(got) + " " + kindOf(info));
    ObjStringO* entries = ObjStringNew("index entries");
    note("hook entries " + std::to_string(PlgPushSendIndexInfo(entries)));
    ObjRelease(&entries);

    std::vector<PlgMonitorO*> monitors;
    for (int i = 0; i < slots; i++) {
        PlgMonitorO* m = PlgPushMonitorAttach();
        note("hook slot " + std::to_string(m != nullptr));
        if (m == nullptr)
            continue;
        auto* info8 = static_cast<uint8_t*>(PlgMonitorProgressInfoAddress(m));
        /* The progress information, as a stream writes it: start, waits, bytes, then the marker. */
        hv::PutLe64(info8 + 4, uint64_t(TimeNowAsInt64() - 2000));
        hv::PutLe64(info8 + 12, 0);
        hv::PutLe64(info8 + 20, 0);
        hv::PutLe64(info8 + 28, uint64_t(1000 * (i + 1)));
        hv::PutLe32(info8, BACKUP_STREAM_PROGRESS_MAGIC);
        monitors.push_back(m);
    }
    note("ready");

    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 60, 0);
    if (mode == "disconnect") {
        while (!told("disconnect") && !TimeTimeoutHasExpired(limit)) {
            TimeTimeoutO* step = nullptr;
            TimeCreateAndSetTimeout(&step, 0, 100);
            MsgWaitPollWithTimeout(step);
            ObjRelease(&step);
        }
        note("hook disconnect " + std::to_string(PlgPushMasterDisconnect()));
    } else {
        MsgMessageO* abort = nullptr;
        note(std::string("hook abort ") +
             (MsgWaitMessageWithTimeout(&abort, master, JMGR_ABORT_JOB_MSG, limit) ? "1" : "0"));
        ObjRelease(&abort);
    }
    ObjRelease(&limit);
    for (PlgMonitorO*& m : monitors)
        ObjRelease(&m); /* the slots go with the hook's disconnect or the process */
    ObjRelease(&jobMgr);
    ObjRelease(&backupId);
    ObjRelease(&sessionId);
    ObjRelease(&info);
    ObjRelease(&master);
    ProcCleanup(0);
    return 0;
}
