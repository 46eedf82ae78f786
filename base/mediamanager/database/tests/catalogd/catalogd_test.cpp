// The catalogue of the running media manager, asked as a job manager asks it: a backup
// record whose two segments cover its new stream is stored and then found by backup id and by
// session; one whose segments leave a gap is refused and stores nothing; and the same record
// sent from another machine is refused and stores nothing, while the local one still commits.
// The segments are those a drive would have reported for the sessions (hvmedmgr_seeded).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "../../../tests/medfixture.h"
#include "core/msgsend.h"
#include "core/procbase.h"
#include "medmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

std::string text(const UniqueT& id) {
    return UniqueToString(&id);
}

/* One session's backup: a stream of Size bytes and the segments written for it. */
struct Session {
    UniqueT backupId = medtest::newId(), stream = medtest::newId(), session;
    int64_t size;
    std::vector<std::pair<int64_t, int64_t>> segments; /* offset, length */
    Session(uint32_t job, int64_t streamSize, std::vector<std::pair<int64_t, int64_t>> written)
        : size(streamSize), segments(std::move(written)) {
        UniqueCreateSessionId(&session, job, 1, 1);
    }
    /* its lines of the seed file */
    std::string seed(const UniqueT& mid) const {
        std::string lines;
        for (auto& s : segments)
            lines += text(medtest::newId()) + " " + text(mid) + " " + text(stream) + " " + text(backupId) +
                     " " + std::to_string(s.first) + " " + std::to_string(s.second) + " " + text(session) +
                     "\n";
        return lines;
    }
};

/* The machine's start of day: the real auditor, then the media manager with the sessions'
 * segments; the database directory made and the seed written into the home. */
std::string programs() {
    return hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr_seeded"));
}
std::string startOfDay() {
    return hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
}
void prepareHome(const std::string& home, const std::vector<const Session*>& sessions) {
    mkdir((home + "/db").c_str(), 0700);
    UniqueT mid = medtest::newId();
    std::string seed;
    for (const Session* s : sessions)
        seed += s->seed(mid);
    hvtest::WriteFile(home + "/catalog-seed", seed);
}

/* ---- In the client ---- */

/* add - a 6212 of the session's record; 1 stored, 0 refused, -1 no answer */
int add(MsgAddressO* medmgr, const Session& s) {
    MedMgrBackupRecordO* b = medtest::Backup(s.backupId, {s.stream});
    b->sessionId = s.session;
    b->jobId = int32_t(UniqueGetSessionJobId(&s.session));
    static_cast<BackupIndexStreamMapEntryO*>(b->streamMap->first->item)->size = s.size;
    ListO* retire = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
    MedMgrRetireInfoO* e = nullptr;
    ObjCreate(&e, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
              MemGetDefaultPoolId());
    e->SessionId = s.session;
    e->Generations = -1;
    ListPushLastItemInternal(retire, reinterpret_cast<void**>(&e));
    b->retireList = retire;
    bool sent = MsgSendObject(medmgr, MMGR_ADD_BACKUP_RECORD_MSG, b) == 1;
    ObjRelease(&b);
    MsgMessageO* reply = sent ? hvtest::AwaitMessage(MMGR_ADD_BACKUP_RECORD_RETURN_MSG, 60s) : nullptr;
    if (reply == nullptr || !ObjCheckType(reply->body, MEDMGR_BACKUP_RECORD_INFO_MAGIC))
        return -1;
    int stored = static_cast<MedMgrBackupRecordInfoO*>(reply->body)->success == 1 ? 1 : 0;
    ObjRelease(&reply);
    return stored;
}

/* fileFound - a 6210 for the backup: 1 found, 0 not, -1 no answer */
int fileFound(MsgAddressO* medmgr, const UniqueT& backupId) {
    MedMgrBackupFileRequestO* r = nullptr;
    ObjCreate(&r, MedMgrBackupFileRequestO, MEDMGR_BACKUP_FILE_REQUEST_MAGIC,
              MEDMGR_BACKUP_FILE_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->backupId = backupId;
    MsgSendObject(medmgr, MMGR_BACKUP_FILE_REQUEST_MSG, r);
    ObjRelease(&r);
    MsgMessageO* reply = hvtest::AwaitMessage(MMGR_BACKUP_FILE_RETURN_MSG, 60s);
    if (reply == nullptr || !ObjCheckType(reply->body, MEDMGR_BACKUP_RECORD_INFO_MAGIC))
        return -1;
    auto* info = static_cast<MedMgrBackupRecordInfoO*>(reply->body);
    int found = info->success == 1 && info->indexPath != nullptr && info->indexPath[0] != '\0' ? 1 : 0;
    ObjRelease(&reply);
    return found;
}

/* idOfSession - a 6239 of type 0: 1 when it names the backup, 0 for a null id, -1 otherwise */
int idOfSession(MsgAddressO* medmgr, const Session& s, std::chrono::seconds wait = 60s) {
    MmgrBackupIdRequestO* r = nullptr;
    ObjCreate(&r, MmgrBackupIdRequestO, MMGR_BACKUP_ID_REQUEST_MAGIC, MMGR_BACKUP_ID_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    r->type = 0;
    r->id = ObjUniqueNewInternal(&s.session);
    MsgSendObject(medmgr, MMGR_BACKUP_ID_REQUEST_MSG, r);
    ObjRelease(&r);
    MsgMessageO* reply = hvtest::AwaitMessage(MMGR_BACKUP_ID_RESPONSE_MSG, wait);
    if (reply == nullptr || !ObjCheckType(reply->body, MMGR_BACKUP_ID_RESPONSE_MAGIC))
        return -1;
    void* id = static_cast<MmgrBackupIdResponseO*>(reply->body)->backupId;
    int result =
        id == nullptr ? 0
        : ObjCheckType(id, OBJ_UNIQUE_MAGIC) &&
                memcmp(static_cast<ObjUniqueO*>(id)->id, s.backupId.bytes, sizeof s.backupId.bytes) == 0
            ? 1
            : -1;
    ObjRelease(&reply);
    return result;
}

/* committedSegments - a 6228 for the session's stream: how many committed segments it has,
 * -1 without an answer */
int committedSegments(MsgAddressO* medmgr, const Session& s) {
    MedMgrBackupRecordO* b = medtest::Backup(s.backupId, {s.stream});
    MedMgrGetSegmentsO* r = nullptr;
    ObjCreate(&r, MedMgrGetSegmentsO, MEDMGR_GET_SEGMENTS_MAGIC, MEDMGR_GET_SEGMENTS_FORMAT,
              MemGetDefaultPoolId());
    r->entries = b->streamMap;
    b->streamMap = nullptr;
    ObjRelease(&b);
    MsgSendObject(medmgr, MMGR_GET_SEGMENTS_MSG, r);
    ObjRelease(&r);
    MsgMessageO* reply = hvtest::AwaitMessage(MMGR_SEGMENTS_MSG, 60s);
    if (reply == nullptr || !ObjCheckType(reply->body, MEDMGR_SEGMENTS_MAGIC))
        return -1;
    ListO* ids = static_cast<MedMgrSegmentsO*>(reply->body)->segmentIds;
    int count = ids != nullptr ? int(ids->count) : -1;
    ObjRelease(&reply);
    return count;
}

/* asJobManager - the work in a client of the machine: kinds known, then the media manager
 * asked until it answers; the work's status */
int asJobManager(MsgAddressO* medmgr, const Session& probe, const std::function<int(MsgAddressO*)>& work) {
    if (MedMgrRegisterKinds() != 1)
        return 91;
    bool up = false;
    int tries = 0;
    for (; !up && tries < 30; ++tries)
        up = idOfSession(medmgr, probe, 2s) >= 0;
    /* an answer to an earlier try that came late is not taken for a later question */
    for (MsgMessageO* late = nullptr;
         tries > 1 && (late = hvtest::AwaitMessage(MMGR_BACKUP_ID_RESPONSE_MSG, 2s));)
        ObjRelease(&late);
    int status = up ? work(medmgr) : 92;
    ObjRelease(&medmgr);
    return status;
}

/* leave - the client's end: ProcCleanup exits the process itself, with 1 for any failure, so
 * the failed step is told on standard error first */
int leave(int status) {
    if (status != 0)
        fprintf(stderr, "job manager probe: step %d failed\n", status);
    ProcCleanup(status);
    return status;
}

int inClient(const std::function<int()>& body) {
    int pid = hvtest::StartChild([body] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Job manager probe", PROC_TAG_END))
            return 90;
        return leave(body());
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(180));
}

/* The record covered by 0+100 and 100+50, and the one whose second segment starts at 120. */
const Session& covered() {
    static const Session s(7001, 150, {{0, 100}, {100, 50}});
    return s;
}
const Session& gapped() {
    static const Session s(7002, 150, {{0, 100}, {120, 50}});
    return s;
}

TEST(CatalogDaemon, AddsACoveredRecordFoundLaterAndRefusesOneWithAGap) {
    hvtest::MachineOptions options;
    options.programs = programs();
    options.procmgr = startOfDay();
    hvtest::Machine machine(options);
    prepareHome(machine.home.path(), {&covered(), &gapped()});
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return machine.Traced("Got start of day reply msg from 4"); }, 60s));

    int status = inClient([] {
        return asJobManager(hvtest::LocalProcess(4), covered(), [](MsgAddressO* medmgr) {
            if (idOfSession(medmgr, covered()) != 0 || fileFound(medmgr, covered().backupId) != 0)
                return 10; /* nothing before the add */
            if (add(medmgr, covered()) != 1)
                return 11;
            if (fileFound(medmgr, covered().backupId) != 1 || idOfSession(medmgr, covered()) != 1 ||
                committedSegments(medmgr, covered()) != 2)
                return 12;
            if (add(medmgr, gapped()) != 0)
                return 13;
            if (fileFound(medmgr, gapped().backupId) != 0 || idOfSession(medmgr, gapped()) != 0 ||
                committedSegments(medmgr, gapped()) != 0)
                return 14;
            return 0;
        });
    });
    std::string traced = hvtest::TraceTextIn(machine.home.path(), "hvmedmgr");
    EXPECT_EQ(status, 0) << traced;
    EXPECT_TRUE(machine.Shutdown());
}

TEST(CatalogDaemonLab, AddFromAnotherMachineIsRefusedAndStoresNothing) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    alphaOptions.programs = programs();
    alphaOptions.procmgr = startOfDay();
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    prepareHome(alpha.Home(), {&covered()});
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    ASSERT_TRUE(medtest::MediaManagerStarted(alpha.Home()));

    /* A job manager on the machine, once it knows the other machine of the lab. */
    auto client = [](nettest::NetMachine& on, const char* title, std::function<int(MsgAddressO*)> work) {
        std::string other = on.Name() == "alpha" ? "beta" : "alpha";
        int pid = on.Spawn([title, work, other] {
            if (!nettest::JoinMachine(title) || nettest::WaitMachineId(other, std::chrono::seconds(60)) == 0)
                return 90;
            MsgAddressO* medmgr = nullptr;
            MsgCreateAddress(&medmgr, "alpha", 4);
            return leave(asJobManager(medmgr, covered(), work));
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(180));
    };
    /* From beta: the add is answered with a refusal. */
    EXPECT_EQ(client(beta, "Remote job manager",
                     [](MsgAddressO* medmgr) { return add(medmgr, covered()) == 0 ? 0 : 10; }),
              0);
    EXPECT_NE(
        hvtest::TraceTextIn(alpha.Home(), "hvmedmgr").find("Backup record from another machine refused"),
        std::string::npos);
    /* On alpha: nothing was stored, and the segments are still there to commit. */
    EXPECT_EQ(client(alpha, "Local job manager",
                     [](MsgAddressO* medmgr) {
                         if (idOfSession(medmgr, covered()) != 0 ||
                             fileFound(medmgr, covered().backupId) != 0 ||
                             committedSegments(medmgr, covered()) != 0)
                             return 11;
                         if (add(medmgr, covered()) != 1)
                             return 12;
                         return fileFound(medmgr, covered().backupId) == 1 &&
                                        committedSegments(medmgr, covered()) == 2
                                    ? 0
                                    : 13;
                     }),
              0)
        << hvtest::TraceTextIn(alpha.Home(), "hvmedmgr");
    EXPECT_TRUE(alpha.Stop());
    EXPECT_TRUE(beta.Stop());
}

} // namespace
