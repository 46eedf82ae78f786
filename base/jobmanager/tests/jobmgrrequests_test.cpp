// The real hvjobmgr answering a scripted plug-in's requests for job data, selections, indexes
// and backup records, with the real hvmedmgr's catalogue behind it and the real hvsched for
// instance data. The stored backups are made by earlier jobs whose plug-in stores an index
// through the job manager, as any backup does. Jobs are given by the probe in the scheduler's
// place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../library/plugin/tests/backindxtest.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "core/unique.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgr.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "plugin/backindx.h"
#include "plugin/backindxmap.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"
#include "realmedmgr.h"
#include "scheduler/scheddb.h"
#include "testplugin.h"

namespace {

/* The tree of every stored backup's index. */
const std::vector<idxtest::Row> kTree = {
    {0, ""},           {1, "a", 1}, {2, "b", 1}, {3, "c", 1}, {4, "d", 2, 1, 10}, {4, "e", 2, 1, 20},
    {3, "z", 2, 1, 5}, {1, "q", 1}, {0, ""},
};

/* ---- the scripted plug-in "askplug" ----
 * It runs $HVHOME/askplug/JOB.script, one request a line, and notes each answer in
 * $HVHOME/askplug.notes as "JOB WHAT RESULT ...". */

std::string gHome;
int gJob = 0;

void note(const std::string& line) {
    hvtest::AppendLine(gHome + "/askplug.notes", std::to_string(gJob) + " " + line);
}

std::string text(const char* s) {
    return s != nullptr ? s : "(null)";
}

UniqueT idOf(const std::string& s) {
    UniqueT id{};
    UniqueFromString(&id, s.c_str());
    return id;
}

/* components - "a/b/c" as a list of path components */
ListO* components(const std::string& path) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    std::istringstream in(path);
    for (std::string name; std::getline(in, name, '/');) {
        PathComponentO* c = nullptr;
        PathComponentCreate(&c, name.c_str(), 0);
        ListAddLastItem(list, c);
        ObjRelease(&c);
    }
    return list;
}

/* retires - the record's retire entries as " WHOSE,GENERATIONS,TIME", WHOSE "own" for the job's
 * session, "none" for the invalid id, else "other:JOB" with the job id of the session */
std::string retires(MedMgrBackupRecordO* r) {
    UniqueT own{}, none{};
    PlgJobMgrRequestSessionId(&own);
    std::string out;
    auto* list = static_cast<ListO*>(r->retireList);
    for (ListNodeO* n = ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrRetireInfoO*>(n->item);
        std::string whose = UniqueEqual(&e->SessionId, &own)    ? "own"
                            : UniqueEqual(&e->SessionId, &none) ? "none"
                                                                : "other:" + std::to_string(UniqueGetSessionJobId(&e->SessionId));
        out += " " + whose + "," + std::to_string(e->Generations) + "," +
               std::to_string(e->RetireTime);
    }
    return out;
}

void noteRecord(const std::string& what, int32_t ok, void* got) {
    auto* r = static_cast<MedMgrBackupRecordO*>(got);
    if (ObjCheckType(r, MEDMGR_BACKUP_RECORD_MAGIC))
        note(what + " " + std::to_string(ok) + " " + UniqueToString(&r->backupId) + retires(r));
    else
        note(what + " " + std::to_string(ok) + " none");
}

/* storeIndex - an index of kTree made, registered and stored through the job manager, as a
 * backup's plug-in stores its index; noted "store OK ID PATH" */
void storeIndex() {
    const std::string path = gHome + "/askplug/stored-" + std::to_string(gJob) + ".idx";
    BackupIndexO* index = nullptr;
    if (BackupIndexCreateNoCrypto(&index, path.c_str(), nullptr, nullptr) != 1) {
        note("store -1");
        return;
    }
    for (const idxtest::Row& row : kTree)
        idxtest::AddRow(index, row);
    BackupIndexClose(index);
    UniqueT id{};
    BackupIndexId(&id, index);
    int32_t ok = PlgJobMgrRegisterIndex(&id) == 1 ? PlgJobMgrStoreIndex(index, "tag-1", nullptr, 0) : -2;
    note("store " + std::to_string(ok) + " " + UniqueToString(&id) + " " + path);
    BackupIndexRelease(&index);
}

void runRequest(const std::string& line) {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "store") {
        storeIndex();
    } else if (op == "tree") {
        void* tree = nullptr;
        int32_t ok = PlgJobMgrRequestSelectionTree(&tree);
        auto* t = static_cast<TreeO*>(tree);
        std::string first = "none";
        if (ObjCheckType(t, TREE_MAGIC) && t->first != nullptr) {
            auto* data = static_cast<GuiTreeDataO*>(t->first->object);
            auto* info = ObjCheckType(data, GUI_TREE_DATA_MAGIC)
                             ? static_cast<BrowseBackupInfoO*>(data->object2)
                             : nullptr;
            if (ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC))
                first = UniqueToString(&info->backupId);
        }
        note("tree " + std::to_string(ok) + " " + first);
        ObjRelease(&tree);
    } else if (op == "title" || op == "client" || op == "policy") {
        char* got = nullptr;
        int32_t ok = op == "title"    ? PlgJobMgrRequestTitle(&got)
                     : op == "client" ? PlgJobMgrRequestTargetClient(&got)
                                      : PlgJobMgrRequestPolicyName(&got);
        note(op + " " + std::to_string(ok) + " " + text(got));
        MemFree(&got);
    } else if (op == "options") {
        void* got = nullptr;
        int32_t ok = PlgJobMgrRequestOptions(&got);
        note("options " + std::to_string(ok) + " " + (got != nullptr ? "screen" : "none"));
        ObjRelease(&got);
    } else if (op == "instance") {
        void* got = nullptr;
        int32_t ok = PlgJobMgrRequestInstanceData(&got);
        note("instance " + std::to_string(ok));
        ObjRelease(&got);
    } else if (op == "addid") {
        std::string id;
        in >> id;
        UniqueT u = idOf(id);
        note("addid " + std::to_string(PlgJobMgrAddBackupId(&u)));
    } else if (op == "list") {
        PlgJobMgrSendObject(JMGR_REQUEST_BACKUP_LIST_MSG, nullptr);
        MsgMessageO* got = nullptr;
        PlgJobMgrMsgWait(&got, JMGR_BACKUP_LIST_MSG);
        auto* list = got != nullptr ? static_cast<ListO*>(got->body) : nullptr;
        note("list " + std::to_string(ObjCheckType(list, LIST_MAGIC) ? list->count : -1));
        ObjRelease(&got);
    } else if (op == "incr") {
        std::string dest;
        in >> dest;
        void* got = nullptr;
        int32_t ok = PlgJobMgrGetIndexForSaveset(&got, (gHome + "/" + dest).c_str(), 0);
        auto* r = static_cast<BackupIndexXferResponseO*>(got);
        note("incr " + std::to_string(ok) + " " +
             (ObjCheckType(r, BACKUP_INDEX_XFER_RESPONSE_MAGIC) ? text(r->text) : "noreply"));
        ObjRelease(&got);
    } else if (op == "changeset") {
        std::string set;
        in >> set;
        JmgrNewSelectionSetNameO* name = nullptr;
        ObjCreate(&name, JmgrNewSelectionSetNameO, JMGR_NEW_SELECTION_SET_NAME_MAGIC,
                  JMGR_NEW_SELECTION_SET_NAME_FORMAT, MemGetDefaultPoolId());
        name->name = StrDuplicateIntoPool(set.c_str(), MemGetDefaultPoolId());
        ListO* extensions = nullptr;
        ListSetExtensionItem(&extensions, name);
        ObjRelease(&name);
        note("changeset " + std::to_string(PlgJobMgrChangePlugin("askplug", 7, extensions)));
        ObjRelease(&extensions);
    } else if (op == "incrinfo") {
        std::string set, client;
        int32_t job = 0;
        in >> set >> client >> job;
        void* got = nullptr;
        int32_t ok = PlgJobMgrGetIndexInfo(&got, set.c_str(), client.c_str(), job, 1);
        noteRecord("incrinfo", ok, got);
        ObjRelease(&got);
    } else if (op == "xfer") {
        std::string id, mode, dest, path;
        int32_t ancestors = 0, node = 0;
        in >> id >> mode >> dest >> path >> ancestors >> node;
        UniqueT u = idOf(id);
        ListO* list = mode == "whole" ? nullptr : components(path);
        void* got = nullptr;
        int32_t ok = BackupIndexXferRequest(&got, &u, (gHome + "/" + dest).c_str(), mode == "whole" ? 1 : 0,
                                            list, nullptr, ancestors, node);
        auto* r = static_cast<BackupIndexXferResponseO*>(got);
        note("xfer " + dest + " " + std::to_string(ok) + " " +
             (ObjCheckType(r, BACKUP_INDEX_XFER_RESPONSE_MAGIC) ? text(r->text) : "noreply"));
        ObjRelease(&got);
        ObjRelease(&list);
    } else if (op == "record") {
        void* got = nullptr;
        int32_t ok = PlgJobMgrRequestBackupRecord(&got);
        noteRecord("record", ok, got);
        ObjRelease(&got);
    } else if (op == "recordof") {
        std::string id;
        in >> id;
        UniqueT u = idOf(id);
        void* got = nullptr;
        int32_t ok = PlgJobMgrGetBackupRecord(&got, &u);
        noteRecord("recordof", ok, got);
        ObjRelease(&got);
    } else if (op == "migrate") {
        std::string id;
        in >> id;
        JmgrUpdateBackupRecordO* body = nullptr;
        ObjCreate(&body, JmgrUpdateBackupRecordO, JMGR_UPDATE_BACKUP_RECORD_MAGIC,
                  JMGR_UPDATE_BACKUP_RECORD_FORMAT, MemGetDefaultPoolId());
        body->backupId = idOf(id);
        body->retireTime = int32_t(time(nullptr) + 86400);
        body->generations = 3;
        body->migrate = 1;
        PlgJobMgrSendObject(JMGR_UPDATE_BACKUP_RECORD_MSG, body);
        ObjRelease(&body);
        MsgMessageO* got = nullptr;
        PlgJobMgrMsgWait(&got, JMGR_BACKUP_RECORD_UPDATED_MSG);
        note("migrate " + std::to_string(got != nullptr && ObjCheckType(got->body, OBJ_BOOLEAN_MAGIC)
                                             ? ObjGetBoolean(got->body)
                                             : -1));
        ObjRelease(&got);
    } else if (op == "setarchive") {
        note("setarchive " + std::to_string(PlgJobMgrSetArchive(1)));
    } else if (op == "isarchive") {
        int32_t value = -1;
        int32_t ok = PlgJobMgrIsArchive(&value);
        note("isarchive " + std::to_string(ok) + " " + std::to_string(value));
    } else if (op == "retiresession") {
        std::string id;
        in >> id;
        UniqueT u = idOf(id), session{};
        PlgJobMgrRequestSessionId(&session);
        note("retiresession " + std::to_string(PlgJobMgrRetireSession(&u, &session)));
    }
}

int runAskPlugin(const hvtest::Role& role) {
    gHome = role.home;
    std::string program = "askplug";
    char* argv[] = {program.data(), const_cast<char*>(role.id.empty() ? "0" : role.id.c_str()), nullptr};
    if (!PlgInitialize(2, argv, 0))
        return 10;
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr)
        return 11;
    gJob = static_cast<JobInstanceV2O*>(body->taskData)->jobId;
    if (PlgJobMgrConnect(body->requester) != 1)
        return 12;
    ObjRelease(&task);
    std::istringstream lines(hvtest::ReadFile(gHome + "/askplug/" + std::to_string(gJob) + ".script"));
    for (std::string line; std::getline(lines, line);)
        runRequest(line);
    PlgJobMgrReturnExitStatus(0, "done");
    PlgJobMgrDisconnect();
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "askplug")
            _exit(runAskPlugin(role));
    }
};
RoleHook gRoleHook;

/* ---- job records the probe gives ---- */

/* An id no backup has. */
const char* kUnknown = "2222222222222222222222222222222222222222";

PluginDescriptionO* primary(JobRecordO* r) {
    auto* phase = static_cast<PhaseDescriptionO*>(r->description->phases->first->item);
    return static_cast<PluginDescriptionO*>(phase->plugins->first->item);
}

void setOption(JobRecordO* r, const char* keyword, std::vector<const char*> values) {
    StnzT** options = &r->description->options;
    if (*options == nullptr)
        StnzCreate(options, nullptr, "Phase Options", 2);
    StnzKeyT* key = nullptr;
    StnzCreateKey(&key, keyword, 2);
    for (const char* v : values)
        StnzAddValueToKey(&key, v);
    StnzAddKeyToStanza(options, &key);
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

/* A backup in the real catalogue: its id and the plug-in's own copy of its index. */
struct Stored {
    std::string id;
    std::string index;
};

/* ---- the machine ---- */

class PluginRequests : public ::testing::Test {
protected:
    void make() {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("askplug", "bin/askplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3) +
                          hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        options.roles = {"askplug"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        machine_->home.write("askplug/.keep", "");
        realmedmgr::PrepareHome(machine_->home.path()); /* tmp: the job manager's filtered copies */
        machine_->home.write("tmp/.keep", "");
        machine_->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=20\n");
    }
    void TearDown() override {
        if (machine_ != nullptr)
            machine_->Shutdown();
    }
    std::string file(const std::string& name) const { return machine_->home.file(name); }
    void script(int job, const std::string& text) const {
        machine_->home.write("askplug/" + std::to_string(job) + ".script", text);
    }
    /* store - a backup job (title "StoredJob"; its plug-in names the set it backs up if one is
     * given) whose plug-in stores an index of kTree; the backup the catalogue now holds */
    Stored store(int job, const std::string& set = "") const {
        script(job, (set.empty() ? "" : "changeset " + set + "\n") + "store\n");
        run({{job, "1 1 StoredJob askplug*", ""}});
        std::istringstream in(saidOne(job, "store "));
        std::string number, what, ok;
        Stored stored;
        in >> number >> what >> ok >> stored.id >> stored.index;
        EXPECT_EQ(ok, "1") << saidOne(job, "store ") << "\n" << medmgrTrace();
        return stored;
    }
    void run(std::vector<hvtest::ProbeJob> jobs) const {
        std::string home = machine_->home.path();
        int pid = hvtest::StartChild([jobs, home] { return hvtest::RunProbeScheduler(jobs, home); });
        ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << traces();
    }
    std::vector<std::string> said(int job, const std::string& prefix) const {
        return hvtest::LinesStartingWith(file("askplug.notes"), std::to_string(job) + " " + prefix);
    }
    std::string saidOne(int job, const std::string& prefix) const {
        std::vector<std::string> lines = said(job, prefix);
        return lines.empty() ? "(nothing)" : lines[0];
    }
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
    std::string medmgrTrace() const { return realmedmgr::MediaManagerTrace(machine_->home); }
    /* the texts the log daemon recorded with the id */
    std::vector<std::string> loggedTexts(int32_t id) const {
        std::vector<std::string> out;
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(machine_->home.path()))
            if (r.logId == id)
                out.push_back(r.text);
        return out;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

std::vector<std::string> namesIn(const std::string& path) {
    std::vector<std::string> out;
    for (const idxtest::Seen& s : idxtest::ReadAll(path))
        if (!s.name.empty())
            out.push_back(s.name);
    return out;
}

// Index requests in a table: filtered parts of the stored index, a path that is not there,
// the whole file, and a stored backup that is not this job's.
TEST_F(PluginRequests, IndexesOfTheSelectedBackupAreSentWholeOrFiltered) {
    make();
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const Stored selected = store(700), other = store(699);
    ASSERT_FALSE(selected.id.empty());
    ASSERT_FALSE(other.id.empty());
    script(701, "xfer " + selected.id + " filter both.idx a/b/c 1 1\n" + "xfer " + selected.id +
                    " filter anc.idx a/b/c 1 0\n" + "xfer " + selected.id + " filter missing.idx a/x/c 1 1\n" +
                    "xfer " + selected.id + " whole whole.idx - 0 0\n" + "xfer " + other.id +
                    " whole other.idx - 0 0\n");
    hvtest::ProbeJob job{701, "2 2 Restoring askplug*", ""};
    const std::string id = selected.id;
    job.shape = [id](JobRecordO* r) { hvtest::AddProbeBackupNode(r, id.c_str(), nullptr); };
    run({job});

    struct Case {
        const char* dest;
        const char* note;
        std::vector<std::string> names; /* empty: no file */
    };
    const std::vector<Case> cases = {
        {"both.idx", "701 xfer both.idx 1 ", {"a", "b", "c", "d", "e"}},
        {"anc.idx", "701 xfer anc.idx 1 ", {"a", "b"}},
        {"missing.idx", "701 xfer missing.idx 0 Unable to locate request path", {}},
        {"other.idx", "701 xfer other.idx 0 Backup is not part of this job", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        EXPECT_EQ(saidOne(701, std::string("xfer ") + c.dest), c.note);
        if (c.names.empty())
            EXPECT_NE(access(file(c.dest).c_str(), F_OK), 0) << "a file was transferred";
        else
            EXPECT_EQ(namesIn(file(c.dest)), c.names);
    }
    // The whole index arrives byte for byte as the backup's plug-in stored it.
    EXPECT_EQ(saidOne(701, "xfer whole.idx"), "701 xfer whole.idx 1 ");
    hvtest::RunResult cmp = hvtest::RunProgram("/usr/bin/cmp", {selected.index, file("whole.idx")}, {});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
    // The filtered copies are gone from the job manager's side.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(file("tmp")))
        if (entry.path().filename() != ".keep")
            left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Job data for the plug-in's own requests; instance data through the real scheduler; an
// incremental without a set; the backup list; a process that is not a child is not answered.
TEST_F(PluginRequests, JobDataComesBackForThePluginsOwnRequests) {
    make();
    std::string id = kUnknown;
    script(711, "title\nclient\npolicy\noptions\ntree\ninstance\nincr base.idx\naddid " + id + "\naddid " +
                    id + "\nlist\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    hvtest::ProbeJob job{711, "1 1 Asking askplug*", "alien"};
    job.shape = [](JobRecordO* r) {
        PolicyNameExtensionO* policy = nullptr;
        ObjCreate(&policy, PolicyNameExtensionO, POLICY_NAME_EXTENSION_MAGIC, POLICY_NAME_EXTENSION_FORMAT,
                  MemGetDefaultPoolId());
        policy->text1 = StrDuplicateIntoPool("Nightly", MemGetDefaultPoolId());
        ListAddLastItem(r->extensions, policy);
        ObjRelease(&policy);
        primary(r)->options = ObjStringNew("an options screen");
    };
    run({job});

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"title", "711 title 1 Asking"},
        {"client", std::string("711 client 1 ") + SysLocalMachineName()},
        {"policy", "711 policy 1 Nightly"},
        {"options", "711 options 1 screen"},
        {"tree", "711 tree 0 none"}, // a backup plug-in without selections
        {"incr", "711 incr 1 No selection set in use"},
        {"list", "711 list 2"}, // the same id twice is listed twice
    };
    for (const auto& [what, line] : expected)
        EXPECT_EQ(saidOne(711, what), line);
    EXPECT_EQ(medmgrTrace().find("Looking for Backup set"), std::string::npos)
        << "the media manager was asked without a set";
    std::string t = traces();
    EXPECT_NE(t.find("Request instance data from Schedule Manager"), std::string::npos);
    EXPECT_NE(t.find("Received instance data for plugin"), std::string::npos) << t;
    EXPECT_EQ(said(711, "instance ").size(), 1u);
    EXPECT_NE(t.find("Title request from a process that is not a plugin of this job, dropped"),
              std::string::npos);
}

// "Restore Latest" without a backup node returns the tree as it is, at once; with one whose
// stream map names a set, the media manager is asked for the set's latest backup of the
// node's client and the tree comes back with its id.
TEST_F(PluginRequests, RestoreLatestReplacesTheBackupOnlyWhenTheTreeNamesOne) {
    make();
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const Stored weekly = store(720, "Weekly");
    ASSERT_FALSE(weekly.id.empty());
    script(721, "tree\n");
    script(722, "tree\n");
    const size_t askedBefore = occurrences(medmgrTrace(), "Looking for Backup set");
    hvtest::ProbeJob plain{721, "2 2 Plain askplug*", ""};
    plain.shape = [](JobRecordO* r) { setOption(r, "Restore Latest", {"TRUE"}); };
    hvtest::ProbeJob latest{722, "2 2 Latest askplug*", ""};
    latest.shape = [](JobRecordO* r) {
        setOption(r, "Restore Latest", {"TRUE"});
        hvtest::AddProbeBackupNode(r, kUnknown, "Weekly", SysLocalMachineName());
    };
    run({plain, latest});
    EXPECT_EQ(saidOne(721, "tree"), "721 tree 0 none");
    EXPECT_EQ(saidOne(722, "tree"), "722 tree 1 " + weekly.id);
    std::string t = medmgrTrace();
    EXPECT_EQ(occurrences(t, "Looking for Backup set") - askedBefore, 1u) << "only the tree with a node asks";
    EXPECT_NE(t.find(std::string("Looking for Backup set 'Weekly' Full = FALSE on client '") +
                     SysLocalMachineName() + "'"),
              std::string::npos);
}

// An incremental whose plug-in changed the set gets the index of that set's last backup, and may
// then read that backup's index; the information request names the job, set and client it asks
// about: another client's set has no backup.
TEST_F(PluginRequests, AnIncrementalGetsTheIndexOfItsSetsLastBackup) {
    make();
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    store(749, "Weekly");
    const Stored weekly = store(750, "Weekly"); /* the later of the set's two backups */
    ASSERT_FALSE(weekly.id.empty());
    const std::string local = SysLocalMachineName();
    script(751, "changeset Weekly\nincr base.idx\nincrinfo Weekly " + local + " 9\nincrinfo Weekly clientB 9\nxfer " +
                    weekly.id + " whole again.idx - 0 0\n");
    run({{751, "1 1 Incremental askplug*", ""}});
    EXPECT_EQ(saidOne(751, "changeset"), "751 changeset 1"); // the plug-in names the set it backs up
    EXPECT_EQ(saidOne(751, "incr "), "751 incr 1 ");
    for (const char* copy : {"base.idx", "again.idx"}) {
        hvtest::RunResult cmp = hvtest::RunProgram("/usr/bin/cmp", {weekly.index, file(copy)}, {});
        EXPECT_EQ(cmp.status, 0) << copy << ": " << cmp.out << cmp.err;
    }
    std::vector<std::string> info = said(751, "incrinfo ");
    ASSERT_EQ(info.size(), 2u);
    // The stored record, with the retire entry of the job that made it.
    EXPECT_EQ(info[0], "751 incrinfo 1 " + weekly.id + " other:750,-1,0");
    EXPECT_EQ(info[1], "751 incrinfo 0 none");
    EXPECT_EQ(saidOne(751, "xfer again.idx"), "751 xfer again.idx 1 ");
    std::string t = medmgrTrace();
    EXPECT_NE(t.find("Looking for Backup set 'Weekly' Full = FALSE on client '" + local + "'"), std::string::npos);
    EXPECT_NE(t.find("Looking for Backup set 'Weekly' Full = TRUE on client '" + local + "'"), std::string::npos);
    EXPECT_NE(t.find("Looking for Backup set 'Weekly' Full = TRUE on client 'clientB'"), std::string::npos);
}

// Records: the selected backup's record in a restore, as the catalogue holds it; a
// duplication's record carries exactly the duplicate's retire entry; archive set then read.
TEST_F(PluginRequests, RecordsCarryTheJobsRetentionAndArchiveSetting) {
    make();
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const Stored stored = store(730);
    ASSERT_FALSE(stored.id.empty());
    script(731, "record\nsetarchive\nisarchive\n");
    script(732, "recordof " + stored.id + "\n");
    hvtest::ProbeJob restore{731, "2 2 Restoring askplug*", ""};
    const std::string id = stored.id;
    restore.shape = [id](JobRecordO* r) { hvtest::AddProbeBackupNode(r, id.c_str(), nullptr); };
    hvtest::ProbeJob duplicate{732, "1 4 Duplicating askplug*", ""};
    duplicate.shape = [](JobRecordO* r) { setOption(r, "Keep Duplicate For", {"2", "Weeks"}); };
    int64_t before = time(nullptr);
    run({restore, duplicate});
    int64_t after = time(nullptr);

    // As stored: the one retire entry of the job that made the backup.
    std::istringstream stored731(saidOne(731, "record"));
    std::string job, what, ok, got, entry, more;
    stored731 >> job >> what >> ok >> got >> entry >> more;
    EXPECT_EQ(ok, "1") << saidOne(731, "record");
    EXPECT_EQ(got, stored.id);
    EXPECT_EQ(entry, "other:730,-1,0");
    EXPECT_TRUE(more.empty()) << more;
    EXPECT_EQ(saidOne(731, "setarchive"), "731 setarchive 1");
    EXPECT_EQ(saidOne(731, "isarchive"), "731 isarchive 1 1");

    std::istringstream in(saidOne(732, "recordof"));
    job = what = ok = got = entry = more = "";
    in >> job >> what >> ok >> got >> entry >> more;
    EXPECT_EQ(ok, "1");
    EXPECT_EQ(got, stored.id);
    EXPECT_TRUE(more.empty()) << "more than one retire entry";
    const std::string prefix = "own,-1,";
    ASSERT_EQ(entry.rfind(prefix, 0), 0u) << entry;
    int64_t retire = std::stoll(entry.substr(prefix.size()));
    EXPECT_GE(retire, before + 1209600);
    EXPECT_LE(retire, after + 1209600);
}

int32_t noEvent(const char*, const char*, const char*) {
    return 1;
}
char* noUser(void*) {
    return nullptr;
}

/* storeInstanceData - the scheduler's record of instance data for the job's instance 1, written
 * into the home's schedule database before the machine starts */
int storeInstanceData(const std::string& home, int32_t job) {
    setenv("HVHOME", home.c_str(), 1);
    ContextInitialize();
    SchedDbSetEventSink(noEvent);
    SchedDbSetUserNameSource(noUser);
    if (SchedDbInitialize() != 1)
        return 2;
    SchedInstanceDataO* data = nullptr;
    ObjCreate(&data, SchedInstanceDataO, JOB_INSTANCE_DATA_MAGIC, JOB_INSTANCE_DATA_FORMAT,
              MemGetDefaultPoolId());
    data->jobId = job;
    data->instance = 1;
    int32_t ok = SchedDbStoreInstanceData(data);
    ObjRelease(&data);
    SchedDbClose();
    return ok == 1 ? 0 : 3;
}

// A migrating update waits for the scheduler's instance data and then carries its job id and
// instance; the catalogue adds the job's session with the plug-in's generations and retire
// time, which a later restore reads in the record. A retirement of a session is relayed and
// answered.
TEST_F(PluginRequests, AMigratingUpdateGoesOnlyWithTheSchedulersInstanceData) {
    make();
    std::string home = machine_->home.path();
    int pid = hvtest::StartChild([home] { return storeInstanceData(home, 741); });
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const Stored stored = store(740);
    ASSERT_FALSE(stored.id.empty());
    script(741, "migrate " + stored.id + "\n");
    script(742, "record\n");
    script(743, "retiresession " + stored.id + "\n");
    int64_t before = time(nullptr);
    run({{741, "1 4 Migrating askplug*", ""}});
    int64_t after = time(nullptr);
    hvtest::ProbeJob restore{742, "2 2 Reading askplug*", ""};
    const std::string id = stored.id;
    restore.shape = [id](JobRecordO* r) { hvtest::AddProbeBackupNode(r, id.c_str(), nullptr); };
    run({restore});
    run({{743, "1 4 Retiring askplug*", ""}});
    EXPECT_EQ(saidOne(741, "migrate"), "741 migrate 1");
    EXPECT_EQ(saidOne(743, "retiresession"), "743 retiresession 1");
    std::string t = traces();
    EXPECT_NE(t.find("Do migrate, request instance data from Schedule Manager"), std::string::npos) << t;
    // The media manager migrated with the scheduler's job id and instance, and retired the
    // session of the job that asked. Its records can reach the log after its answers.
    hvtest::WaitForLogged(machine_->home.path(), [](const std::vector<hvtest::LoggedRecord>& records) {
        auto logged = [&](int32_t id) {
            return std::any_of(records.begin(), records.end(),
                               [id](const hvtest::LoggedRecord& r) { return r.logId == id; });
        };
        return logged(100303) && logged(100306);
    });
    EXPECT_EQ(loggedTexts(100303), std::vector<std::string>{"Migrating backup 'StoredJob' Job 741 Instance 1"});
    EXPECT_EQ(loggedTexts(100306), std::vector<std::string>{"Retiring backup 'StoredJob' Job 743 Instance 1"});
    // The record holds the storing job's entry and then the migrating job's session with the
    // plug-in's generations and retire time.
    std::istringstream in(saidOne(742, "record"));
    std::string job, what, ok, got;
    in >> job >> what >> ok >> got;
    EXPECT_EQ(ok, "1") << saidOne(742, "record");
    EXPECT_EQ(got, stored.id);
    std::vector<std::string> entries;
    for (std::string e; in >> e;)
        entries.push_back(e);
    ASSERT_EQ(entries.size(), 2u) << saidOne(742, "record");
    EXPECT_EQ(entries[0], "other:740,-1,0");
    const std::string prefix = "other:741,3,";
    ASSERT_EQ(entries[1].rfind(prefix, 0), 0u) << entries[1];
    int64_t retire = std::stoll(entries[1].substr(prefix.size()));
    EXPECT_GE(retire, before + 86400);
    EXPECT_LE(retire, after + 86400);
}

// The backup list's removal takes every entry of the id.
TEST(JobMgrBackupList, ARemovalTakesEveryEntryOfTheId) {
    goBackupsWritten = ListNewFromPool(0, MemGetDefaultPoolId());
    UniqueT a{}, b{};
    UniqueCreate(&a);
    UniqueCreate(&b);
    for (const UniqueT* id : {&a, &b, &a}) {
        ObjUniqueO* item = ObjUniqueNewInternal(id);
        ListAddLastItem(goBackupsWritten, item);
        ObjRelease(&item);
    }
    EXPECT_EQ(JobMgrRemoveBackup(&a), 1);
    ASSERT_EQ(goBackupsWritten->count, 1);
    EXPECT_TRUE(UniqueEqual(ObjGetUnique(goBackupsWritten->first->item), &b));
    EXPECT_EQ(JobMgrRemoveBackup(&a), 0);
    ObjRelease(&goBackupsWritten);
}

} // namespace
