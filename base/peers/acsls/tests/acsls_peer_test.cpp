// The silo in memory as its media manager sees it: given a task it confirms it for the task's
// id and reports itself on line
// with its volumes in cells and its drives as element records and a fresh instance id; the
// drive query shows a mounted volume in its drive; mounts and dismounts answer as the move
// step relies on (another instance 257, an unknown volume 287, a volume in a drive 289, a
// cued 288, a cued other volume and a cue appended to the silo file while it runs), and the
// media list holds every volume.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

// Path of the notes file that carries results between the two processes: the client in the child
// appends a line per step, and the test reads the lines back once the child has exited.
std::string gNotes;

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

// The compiler can't check that T, magic and format belong together, so each caller must pass a
// matching set. The new object is released by the caller, or hung on a parent that the caller
// releases.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

/* move - a mount or dismount of the drive; "STATUS VOLUME CELL" of the answer */
std::string move(MsgAddressO* silo, const UniqueT& instance, int32_t direction, int32_t drive,
                 const char* volume) {
    auto* m = make<DevMgrAcslsMoveMediaO>(DEVMGR_ACSLS_MOVE_MEDIA_MAGIC, DEVMGR_ACSLS_MOVE_MEDIA_FORMAT);
    m->changer = instance;
    m->direction = direction;
    auto* id = make<AcslsDriveIdO>(ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT);
    // The silo finds the drive by its number alone and never reads the location, so a plain string
    // object is enough here.
    id->location = ObjStringNew("silo");
    id->drive = drive;
    m->oDrive = id;
    m->oVolume = make<AcslsVolumeIdO>(ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT);
    m->oVolume->pszVolume = StrDuplicateIntoPool(volume, MemGetDefaultPoolId());
    auto* header = make<DevMgrRequestHeaderO>(DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT);
    // The silo copies this id into its answer. The check for 7 below ties the reply to a request
    // that arrived with its header intact.
    header->batchId = 7;
    header->body = m;
    MsgSendObject(silo, DEVMGR_MOVE_MEDIA_MSG, header);
    // Only the header is released, as the move and its drive and volume ids hang from it.
    ObjRelease(&header);
    MsgMessageO* reply = hvtest::AwaitMessage(DEVMGR_MOVE_MEDIA_RETURN_MSG, 30s);
    auto* r = reply != nullptr ? static_cast<DevMgrReturnO*>(reply->body) : nullptr;
    // Stays "none" when no reply comes in time or the reply has the wrong type or batch id, so the
    // failure shows up as a differing note.
    std::string out = "none";
    if (ObjCheckType(r, DEVMGR_RETURN_MAGIC) && r->batchId == 7 &&
        ObjCheckType(r->result, DEVMGR_ACSLS_MOVE_MEDIA_RESULT_MAGIC)) {
        auto* result = static_cast<DevMgrAcslsMoveMediaResultO*>(r->result);
        // The silo attaches a cell only when its number is above 0 and the move succeeded. A
        // mounted volume and a refused move therefore both print cell 0.
        auto* cell = static_cast<AcslsCellIdO*>(result->oStatus->oCell);
        out = std::to_string(r->status) + " " + result->oStatus->oVolume->pszVolume + " " +
              std::to_string(cell != nullptr ? cell->row : 0);
    }
    ObjRelease(&reply);
    return out;
}

/* elements - "2:VOLUME" per storage element, "4:DRIVE:VOLUME:STATE" per drive element */
std::string elements(ListO* list) {
    std::string out;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<ChgAcslsElementStatusResultO*>(n->item);
        if (!ObjCheckType(e, CHG_ACSLS_ELEMENT_STATUS_RESULT_MAGIC)) {
            // The casts in this chain come before the type checks, so v and d may be read only
            // inside the branch whose check passed. A list item that is not an element record adds
            // " ?", while an element matching neither branch adds nothing.
            out += " ?";
        } else if (auto* v = static_cast<AcslsVolumeStatusO*>(e->oData);
                   e->lType == 2 && ObjCheckType(v, ACSLS_VOLUME_STATUS_MAGIC)) {
            out += std::string(" 2:") + v->oVolume->pszVolume;
        } else if (auto* d = static_cast<AcslsDriveStatusO*>(e->oData);
                   e->lType == 4 && ObjCheckType(d, ACSLS_DRIVE_STATUS_MAGIC)) {
            out += " 4:" + std::to_string(static_cast<AcslsDriveIdO*>(d->oDrive)->drive) + ":" +
                   d->oVolume->pszVolume + ":" + std::to_string(d->lState);
        }
    }
    return out;
}

std::string queryDrives(MsgAddressO* silo, const UniqueT& instance) {
    // Unlike a move, this query goes out without a request header and comes back as a bare list.
    // The silo answers it without looking at the body, so the instance id has no effect on the
    // result.
    auto* query =
        make<DevMgrAcslsQueryMediaO>(DEVMGR_ACSLS_QUERY_DRIVE_MAGIC, DEVMGR_ACSLS_QUERY_DRIVE_FORMAT);
    query->changer = instance;
    MsgSendObject(silo, DEVMGR_ACSLS_QUERY_DRIVE_REQUEST_MSG, query);
    ObjRelease(&query);
    MsgMessageO* reply = hvtest::AwaitMessage(DEVMGR_ACSLS_QUERY_DRIVE_REPLY_MSG, 30s);
    std::string out = reply != nullptr && ObjCheckType(reply->body, LIST_MAGIC)
                          ? elements(static_cast<ListO*>(reply->body))
                          : " none";
    ObjRelease(&reply);
    return out;
}

// Runs the whole conversation in the child process. It returns 1 when the silo can't be given its
// task and 2 when no valid online report arrives; later failures show only in the notes. The steps
// depend on their order, since each move changes the drives, cells or cues that the next one
// meets.
int client() {
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, "testhost", "ACSLS Silo", 25) ||
        ProcGiveServiceATask(address, nullptr, nullptr, 0, nullptr, 42) != 1)
        return 1;
    ObjRelease(&address);
    MsgMessageO* started = hvtest::AwaitMessage(DEVMGR_HAVE_TASK_MSG, 60s);
    auto* confirmed = started != nullptr ? static_cast<DevMgrReturnO*>(started->body) : nullptr;
    if (ObjCheckType(confirmed, DEVMGR_RETURN_MAGIC))
        note("have task " + std::to_string(confirmed->status) + " " + std::to_string(confirmed->batchId));
    ObjRelease(&started);
    MsgMessageO* online = hvtest::AwaitMessage(DEVMGR_CHG_STATUS_RESULT_MSG, 60s);
    auto* report = online != nullptr ? static_cast<DevMgrChgStatusResultO*>(online->body) : nullptr;
    if (!ObjCheckType(report, DEVMGR_CHG_STATUS_RESULT_MAGIC))
        return 2;
    note("online " + std::to_string(report->lStatus) + " drives " + std::to_string(report->lDrives) +
         " cells " + std::to_string(report->lSlots) + elements(report->oElements));
    // The instance id and the sender's address are both taken from the message, so this has to
    // happen before online is released.
    UniqueT instance = report->inventory;
    MsgAddressO* silo = nullptr;
    MsgCreateAddress(&silo, MsgGetMachineName(online->source), MsgGetProcessId(online->source));
    ObjRelease(&online);
    UniqueT other;
    UniqueCreate(&other);
    note("mount " + move(silo, instance, 1, 1, "VOL001"));
    note("drives" + queryDrives(silo, instance));
    // The silo compares the instance id before it looks at its cues or volumes, so this refusal
    // changes nothing for the later steps.
    note("foreign " + move(silo, other, 1, 2, "VOL002"));
    note("unknown " + move(silo, instance, 1, 2, "NOPE01"));
    note("in a drive " + move(silo, instance, 1, 2, "VOL001"));
    // The cue "other VOL009" makes the silo report that volume instead of VOL001. VOL009 is new,
    // so the silo adds it and gives it the lowest free cell: VOL002 holds 2 and VOL001 has none,
    // which leaves 1.
    note("dismount " + move(silo, instance, 2, 1, ""));
    note("cued " + move(silo, instance, 1, 2, "VOL002"));
    /* a cue appended while the silo runs answers the next move */
    hvtest::AppendLine(std::string(getenv("HVHOME")) + "/silo.cfg", "cue 289");
    note("appended " + move(silo, instance, 1, 2, "VOL002"));
    note("after " + move(silo, instance, 1, 2, "VOL002"));

    // The count noted is 3 although the file names two volumes, because the cued dismount added
    // VOL009.
    auto* query =
        make<DevMgrAcslsQueryMediaO>(DEVMGR_ACSLS_QUERY_MEDIA_MAGIC, DEVMGR_ACSLS_QUERY_MEDIA_FORMAT);
    query->changer = instance;
    auto* header = make<DevMgrRequestHeaderO>(DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT);
    header->body = query;
    MsgSendObject(silo, DEVMGR_ACSLS_ENUMERATE_MEDIA_REQUEST_MSG, header);
    ObjRelease(&header);
    MsgMessageO* listed = hvtest::AwaitMessage(DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG, 30s);
    auto* r = listed != nullptr ? static_cast<DevMgrReturnO*>(listed->body) : nullptr;
    if (ObjCheckType(r, DEVMGR_RETURN_MAGIC) && ObjCheckType(r->result, LIST_MAGIC))
        note("media " + std::to_string(static_cast<ListO*>(r->result)->count));
    ObjRelease(&listed);
    MsgSendObject(silo, PMGR_KILL_YOURSELF_MSG, nullptr);
    ObjRelease(&silo);
    return 0;
}

TEST(AcslsPeer, AnswersAsTheMoveStepReliesOn) {
    hvtest::MachineOptions options;
    options.programs = hvtest::ProgramStanza("ACSLS Silo", "bin/silo.sh");
    hvtest::Machine machine(options);
    hvtest::TempHome& home = machine.home;
    // Cues are taken from the front. A mount passes over a waiting "other" cue without using it
    // up, so the 288 behind it is reached only after the dismount.
    home.write("silo.cfg",
               "cells 4\ndrives 2\nvolume VOL001 5 1\nvolume VOL002 5 2\ncue other VOL009\ncue 288\n");
    // The script passes its first argument on as the process id, and exec lets the silo replace
    // the shell. Its trace goes to silo.out, which the failure messages print.
    home.write("bin/silo.sh", "#!/bin/sh\nexec '" + hvtest::BuiltProgram("hvacslspeer") + "' \"$1\" '" +
                                  home.file("silo.cfg") + "' >> '" + home.file("silo.out") + "' 2>&1\n");
    chmod(home.file("bin/silo.sh").c_str(), 0755);
    // Must be set before the child starts, since the client writes to this path.
    gNotes = home.file("client.notes");
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    int pid = hvtest::StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Silo client", PROC_TAG_END))
            return 90;
        int result = client();
        ProcCleanup(result);
        return result;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, 120s), 0) << hvtest::ReadFile(home.file("silo.out"));
    // Compares all the notes in order, so a missing, extra or changed step fails the test.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{
                  "have task 0 42", "online 2 drives 2 cells 4 2:VOL001 2:VOL002 4:1::0 4:2::0",
                  "mount 0 VOL001 0", "drives 4:1:VOL001:29 4:2::0", "foreign 257 VOL002 0",
                  "unknown 287 NOPE01 0", "in a drive 289 VOL001 0", "dismount 0 VOL009 1",
                  "cued 288 VOL002 0", "appended 289 VOL002 0", "after 0 VOL002 0", "media 3"}))
        << hvtest::ReadFile(home.file("silo.out"));
    EXPECT_TRUE(machine.Shutdown());
}

} // namespace
