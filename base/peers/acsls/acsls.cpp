/*
 * NAME
 *      hvacslspeer - an ACSLS silo in memory, answering as the silo's changer manager
 *
 * SYNOPSIS
 *      hvacslspeer process-id silo-file
 *
 * DESCRIPTION
 *      Joins the machine's process family under the id given (an empty id: adopted) and
 *      serves from one wait loop, through one handler table:
 *
 *      PMGR_TASK_MSG (1010): the requester becomes the silo's manager; it is sent
 *          DEVMGR_HAVE_TASK_MSG (2555), a DEVMGR_RETURN of status 0 for the task's id (the
 *          media manager's start-up batch), then DEVMGR_CHG_STATUS_RESULT_MSG (2577), status 2,
 *          the drive and cell counts, a fresh
 *          instance id and the element list of CHG_ACSLS_ELEMENT_STATUS_RESULT records: one
 *          storage element (type 2, an ACSLS_VOLUME_STATUS) per volume in a cell, then one data
 *          transfer element (type 4, an ACSLS_DRIVE_STATUS, state 29 when it holds a volume)
 *          per drive.
 *      DEVMGR_MOVE_MEDIA_MSG (2563), a DEVMGR_REQUEST_HEADER around a DEVMGR_ACSLS_MOVE_MEDIA:
 *          answered by DEVMGR_MOVE_MEDIA_RETURN_MSG (2564), a DEVMGR_RETURN whose result is a
 *          DEVMGR_ACSLS_MOVE_MEDIA_RESULT. Status 257 for another instance id; a mount of an
 *          unknown volume 287, of a volume in a drive 289; a cue of the silo file answers
 *          the next move with its status, or makes the next dismount report another volume.
 *      DEVMGR_ACSLS_QUERY_DRIVE_REQUEST_MSG (2451) and DEVMGR_ACSLS_QUERY_MEDIA_REQUEST_MSG
 *          (2453): answered by 2452 and 2454 with a LIST of the same records: one drive
 *          element per drive, or one storage element per volume (no cell when out of one).
 *      DEVMGR_ACSLS_ENUMERATE_MEDIA_REQUEST_MSG (2455): answered by 2456, a DEVMGR_RETURN
 *          whose result is the LIST of every volume's ACSLS_MEDIA_ENTRY.
 *
 *      Drives are named by ACSLS_DRIVE_ID {panel 0:0:1, drive number}, cells by ACSLS_CELL_ID
 *      {panel 0:0:1, cell number, 0}: the ids a configured ACSLS bay carries. A request's
 *      drive id is taken by its drive number.
 *
 * FILES
 *      silo-file: one entry per line; "#" starts a comment.
 *          cells N                 the silo's cells, numbered from 1
 *          drives N                its drives, numbered from 1
 *          volume BARCODE TYPE CELL a volume of the media type in the cell (0: in no cell)
 *          drivetype N             the drive type the drive elements report (default -1)
 *          full DRIVE BARCODE      the drive holds the volume at start (its cell 0)
 *          cue STATUS              the next move is answered with the status, nothing moves
 *          cue other BARCODE       the next dismount reports BARCODE in place of the drive's
 *      Cue lines appended to the silo file while the silo runs are taken before the next move,
 *      in order, so that a test can cue the move it is about to cause.
 *
 * DIAGNOSTICS
 *      Exits 2 on a bad command line or silo file, 1 when it cannot join the process
 *      family. Every request is traced on standard output.
 */
#include <stdio.h>
#include <string.h>

#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "mediamanager/mediamgr.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

using hv::ScopedObject;

constexpr int32_t kMount = 1, kDismount = 2;
constexpr int32_t kForeignInstance = 257, kNotInLibrary = 287, kNotAvailable = 289;

struct Volume {
    int32_t type = 0;
    int32_t cell = 0; /* 0: in a drive or nowhere */
};

struct Silo {
    int32_t cells = 0;
    std::vector<std::string> drives; /* the volume each drive holds, "" empty */
    std::map<std::string, Volume> volumes;
    std::deque<std::string> cues;
    std::string file;    /* the silo file, read again for cues appended later */
    size_t cueLines = 0; /* the cue lines of the file taken so far */
    int32_t driveType = -1;
    MsgAddressO* manager = nullptr;
    UniqueT instance{};
} gSilo;

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

void say(const std::string& line) {
    printf("%s\n", line.c_str());
    fflush(stdout);
}

bool load(const char* path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string what;
        if (!(words >> what))
            continue;
        if (what == "cells") {
            words >> gSilo.cells;
        } else if (what == "drives") {
            int32_t n = 0;
            words >> n;
            gSilo.drives.assign(size_t(n > 0 ? n : 0), "");
        } else if (what == "volume") {
            std::string barcode;
            Volume v;
            if (!(words >> barcode >> v.type >> v.cell) || barcode.size() > 15 || v.cell < 0 ||
                v.cell > gSilo.cells)
                return false;
            gSilo.volumes[barcode] = v;
        } else if (what == "drivetype") {
            words >> gSilo.driveType;
        } else if (what == "full") {
            size_t drive = 0;
            std::string barcode;
            if (!(words >> drive >> barcode) || drive < 1 || drive > gSilo.drives.size() ||
                !gSilo.volumes.contains(barcode))
                return false;
            gSilo.drives[drive - 1] = barcode;
            gSilo.volumes[barcode].cell = 0;
        } else if (what == "cue") {
            std::string rest;
            std::getline(words >> std::ws, rest);
            gSilo.cues.push_back(rest);
            ++gSilo.cueLines;
        } else {
            return false;
        }
    }
    return true;
}

/* newCues - the cue lines appended to the silo file since it was last read */
void newCues() {
    std::ifstream in(gSilo.file);
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string what, rest;
        if (!(words >> what) || what != "cue")
            continue;
        if (++seen <= gSilo.cueLines)
            continue;
        std::getline(words >> std::ws, rest);
        gSilo.cues.push_back(rest);
        gSilo.cueLines = seen;
        say("cued " + rest);
    }
}

int32_t freeCell() {
    for (int32_t c = 1; c <= gSilo.cells; ++c) {
        bool used = false;
        for (auto& [barcode, v] : gSilo.volumes)
            used = used || v.cell == c;
        if (!used)
            return c;
    }
    return 0;
}

void* location() {
    auto* lsm = make<AcslsLsmIdO>(ACSLS_LSM_ID_MAGIC, ACSLS_LSM_ID_FORMAT);
    auto* panel = make<AcslsPanelIdO>(ACSLS_PANEL_ID_MAGIC, ACSLS_PANEL_ID_FORMAT);
    panel->lsm = lsm;
    panel->panel = 1;
    return panel;
}

AcslsVolumeIdO* volumeId(const std::string& barcode) {
    auto* id = make<AcslsVolumeIdO>(ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT);
    id->pszVolume = StrDuplicateIntoPool(barcode.c_str(), MemGetDefaultPoolId());
    return id;
}

AcslsVolumeStatusO* status(const std::string& barcode, int32_t type, int32_t cell) {
    auto* s = make<AcslsVolumeStatusO>(ACSLS_VOLUME_STATUS_MAGIC, ACSLS_VOLUME_STATUS_FORMAT);
    s->oVolume = volumeId(barcode);
    s->lMediaType = type;
    if (cell > 0) {
        auto* id = make<AcslsCellIdO>(ACSLS_CELL_ID_MAGIC, ACSLS_CELL_ID_FORMAT);
        id->location = location();
        id->row = cell;
        s->oCell = id;
    }
    return s;
}

void addEntry(ListO* list, const std::string& barcode, int32_t type, int32_t cell) {
    auto* e = make<AcslsMediaEntryO>(ACSLS_MEDIA_ENTRY_MAGIC, ACSLS_MEDIA_ENTRY_FORMAT);
    e->oStatus = status(barcode, type, cell);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
}

/* volumeEntries - the media list of 2456: an ACSLS_MEDIA_ENTRY per volume */
ListO* volumeEntries() {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (auto& [barcode, v] : gSilo.volumes)
        addEntry(list, barcode, v.type, v.cell);
    return list;
}

void addElement(ListO* list, int32_t type, void* data) {
    auto* e = make<ChgAcslsElementStatusResultO>(CHG_ACSLS_ELEMENT_STATUS_RESULT_MAGIC,
                                                 CHG_ACSLS_ELEMENT_STATUS_RESULT_FORMAT);
    e->lType = type;
    e->oData = data;
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
}

/* volumeElements - a storage element per volume (in a cell only, when asked) */
void volumeElements(ListO* list, bool inCellsOnly) {
    for (auto& [barcode, v] : gSilo.volumes)
        if (!inCellsOnly || v.cell > 0)
            addElement(list, CHG_ACSLS_STORAGE_ELEMENT, status(barcode, v.type, v.cell));
}

/* driveElements - a data transfer element per drive, full (29) when it holds a volume */
void driveElements(ListO* list) {
    for (size_t d = 0; d < gSilo.drives.size(); ++d) {
        auto* s = make<AcslsDriveStatusO>(ACSLS_DRIVE_STATUS_MAGIC, ACSLS_DRIVE_STATUS_FORMAT);
        auto* id = make<AcslsDriveIdO>(ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT);
        id->location = location();
        id->drive = int32_t(d + 1);
        s->oDrive = id;
        s->oVolume = volumeId(gSilo.drives[d]);
        s->lDriveType = gSilo.driveType;
        s->lState = gSilo.drives[d].empty() ? 0 : CHG_ACSLS_DRIVE_FULL;
        addElement(list, CHG_ACSLS_DRIVE_ELEMENT, s);
    }
}

/* answer - a DEVMGR_RETURN for the request's batch, the result taken */
void answer(MsgMessageO* message, int32_t type, int32_t code, void* result) {
    auto* header = static_cast<DevMgrRequestHeaderO*>(message->body);
    ScopedObject<DevMgrReturnO> r(make<DevMgrReturnO>(DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT));
    r.p->batchId = ObjCheckType(header, DEVMGR_REQUEST_HEADER_MAGIC) ? header->batchId : 0;
    r.p->status = code;
    r.p->result = result;
    MsgSendReply(message, type, r.p);
}

int32_t drivesNumber(void* driveId) {
    auto* id = static_cast<AcslsDriveIdO*>(driveId);
    return ObjCheckType(id, ACSLS_DRIVE_ID_MAGIC) && id->drive >= 1 &&
                   size_t(id->drive) <= gSilo.drives.size()
               ? id->drive
               : 0;
}

/* ---- Handlers ---- */

int32_t onTask(MsgMessageO* message, void*) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) || task->requester == nullptr)
        return eMsgWaitResultHandled;
    if (gSilo.manager != nullptr)
        ObjRelease(&gSilo.manager);
    ObjIncRefCount(task->requester);
    gSilo.manager = task->requester;
    ScopedObject<DevMgrReturnO> started(make<DevMgrReturnO>(DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT));
    started.p->batchId = task->taskId;
    MsgSendObject(gSilo.manager, DEVMGR_HAVE_TASK_MSG, started.p);
    UniqueCreate(&gSilo.instance);
    ScopedObject<DevMgrChgStatusResultO> report(
        make<DevMgrChgStatusResultO>(DEVMGR_CHG_STATUS_RESULT_MAGIC, DEVMGR_CHG_STATUS_RESULT_FORMAT));
    report.p->lStatus = 2;
    MsgCreateAddress(&report.p->oAddress, MsgGetMachineName(MsgLocalAddress()),
                     MsgGetProcessId(MsgLocalAddress()));
    report.p->lDrives = int32_t(gSilo.drives.size());
    report.p->lSlots = gSilo.cells;
    report.p->oElements = ListNewFromPool(0, MemGetDefaultPoolId());
    volumeElements(report.p->oElements, true);
    driveElements(report.p->oElements);
    report.p->inventory = gSilo.instance;
    MsgSendObject(gSilo.manager, DEVMGR_CHG_STATUS_RESULT_MSG, report.p);
    say("online " + std::to_string(report.p->oElements->count) + " elements");
    return eMsgWaitResultHandled;
}

int32_t onMove(MsgMessageO* message, void*) {
    auto* header = static_cast<DevMgrRequestHeaderO*>(message->body);
    auto* move = ObjCheckType(header, DEVMGR_REQUEST_HEADER_MAGIC)
                     ? static_cast<DevMgrAcslsMoveMediaO*>(header->body)
                     : nullptr;
    if (!ObjCheckType(move, DEVMGR_ACSLS_MOVE_MEDIA_MAGIC)) {
        answer(message, DEVMGR_MOVE_MEDIA_RETURN_MSG, 1, nullptr);
        return eMsgWaitResultHandled;
    }
    std::string barcode =
        ObjCheckType(move->oVolume, ACSLS_VOLUME_ID_MAGIC) && move->oVolume->pszVolume != nullptr
            ? move->oVolume->pszVolume
            : "";
    int32_t drive = drivesNumber(move->oDrive);
    auto* result = make<DevMgrAcslsMoveMediaResultO>(DEVMGR_ACSLS_MOVE_MEDIA_RESULT_MAGIC,
                                                     DEVMGR_ACSLS_MOVE_MEDIA_RESULT_FORMAT);
    result->direction = move->direction;
    int32_t code = 0;
    newCues();
    std::string cue = gSilo.cues.empty() ? "" : gSilo.cues.front();
    if (UniqueCompare(&move->changer, &gSilo.instance) != 0) {
        code = kForeignInstance;
    } else if (drive == 0 || (move->direction != kMount && move->direction != kDismount)) {
        code = 1;
    } else if (!cue.empty() && cue.rfind("other ", 0) != 0) {
        gSilo.cues.pop_front();
        code = atoi(cue.c_str());
    } else if (move->direction == kMount) {
        auto v = gSilo.volumes.find(barcode);
        if (v == gSilo.volumes.end()) {
            code = kNotInLibrary;
        } else if (v->second.cell == 0 || !gSilo.drives[size_t(drive - 1)].empty()) {
            code = kNotAvailable;
        } else {
            v->second.cell = 0;
            gSilo.drives[size_t(drive - 1)] = barcode;
        }
    } else {
        std::string held = gSilo.drives[size_t(drive - 1)];
        if (!cue.empty()) {
            gSilo.cues.pop_front();
            held = cue.substr(6);
        }
        gSilo.drives[size_t(drive - 1)] = "";
        barcode = held;
        if (!held.empty()) {
            Volume& v = gSilo.volumes[held];
            v.cell = freeCell();
        }
    }
    auto v = gSilo.volumes.find(barcode);
    result->oStatus = status(barcode, v != gSilo.volumes.end() ? v->second.type : 0,
                             v != gSilo.volumes.end() && code == 0 ? v->second.cell : 0);
    say((move->direction == kMount ? "mount " : "dismount ") + barcode + " drive " + std::to_string(drive) +
        " status " + std::to_string(code));
    answer(message, DEVMGR_MOVE_MEDIA_RETURN_MSG, code, result);
    return eMsgWaitResultHandled;
}

int32_t onQueryDrive(MsgMessageO* message, void*) {
    ScopedObject<ListO> list(ListNewFromPool(0, MemGetDefaultPoolId()));
    driveElements(list.p);
    MsgSendReply(message, DEVMGR_ACSLS_QUERY_DRIVE_REPLY_MSG, list.p);
    return eMsgWaitResultHandled;
}

int32_t onQueryMedia(MsgMessageO* message, void*) {
    ScopedObject<ListO> list(ListNewFromPool(0, MemGetDefaultPoolId()));
    volumeElements(list.p, false);
    MsgSendReply(message, DEVMGR_ACSLS_QUERY_MEDIA_REPLY_MSG, list.p);
    return eMsgWaitResultHandled;
}

int32_t onEnumerate(MsgMessageO* message, void*) {
    auto* header = static_cast<DevMgrRequestHeaderO*>(message->body);
    auto* query = ObjCheckType(header, DEVMGR_REQUEST_HEADER_MAGIC)
                      ? static_cast<DevMgrAcslsQueryMediaO*>(header->body)
                      : nullptr;
    bool ours = ObjCheckType(query, DEVMGR_ACSLS_QUERY_MEDIA_MAGIC) &&
                UniqueCompare(&query->changer, &gSilo.instance) == 0;
    say(std::string("enumerate ") + (ours ? "served" : "refused"));
    answer(message, DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG, ours ? 0 : kForeignInstance,
           ours ? volumeEntries() : nullptr);
    return eMsgWaitResultHandled;
}

const struct {
    int32_t type;
    MsgWaitHandlerT handler;
} kHandlers[] = {
    {PMGR_TASK_MSG, onTask},
    {DEVMGR_MOVE_MEDIA_MSG, onMove},
    {DEVMGR_ACSLS_QUERY_DRIVE_REQUEST_MSG, onQueryDrive},
    {DEVMGR_ACSLS_QUERY_MEDIA_REQUEST_MSG, onQueryMedia},
    {DEVMGR_ACSLS_ENUMERATE_MEDIA_REQUEST_MSG, onEnumerate},
};

int32_t forever(int32_t*, void*) {
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: hvacslspeer process-id silo-file\n");
        return 2;
    }
    UniqueInvalidate(&gSilo.instance);
    gSilo.file = argv[2];
    if (!load(argv[2])) {
        fprintf(stderr, "hvacslspeer: bad silo file %s\n", argv[2]);
        return 2;
    }
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE, "ACSLS silo", PROC_TAG_NAME,
                            "ACSLS Silo", PROC_TAG_END))
        return 1;
    for (const auto& entry : kHandlers)
        MsgWaitAddHandler(entry.type, entry.handler, nullptr);
    say("ready");
    MsgWaitOnCallbackWithTimeout(forever, nullptr, nullptr);
    ProcCleanup(0);
    return 0;
}
