// The query services of the running hvmedmgr as a local process asks them: the backup list by
// client (without regard to case) and by job, and without incrementals; the client list (names
// met in another case listed once, in the form met first) and the plug-in list, each filtered;
// the file of matching backup records under the machine's tmp directory, by client and job,
// unfiltered and by backup id, read back record by record; a file asked for outside that
// directory is refused and not made; a body of another kind gets both answer fields empty.
// From another machine of a namespace lab, off a channel, the lists come back empty with their
// context and the record file is refused and not made, while the machine itself is served.
// The backups are stored while the machine is down.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "../../../tests/catalogfixture.h"
#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objserial.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "database.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

// Checks the media manager's query answers end to end: backups are seeded into the database while
// the machine is down, the machine is started, and child processes send requests and write each
// answer as one line of text. The children share no memory with the test afterwards, so this notes
// file carries their results back and the test compares its lines in order. The path has to be set
// before a child is started, because the child works with the value it inherits. Inside a child,
// answers stay alive until its work is done, since the helpers return pointers into them.
std::string gNotes;

// Appends, so the lines stand in the order of the calls; the expected vectors rely on this, and on
// one child being waited for before the next one writes.
void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* The catalogue fixture's record builders. */
struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::session;
};

/* One stored backup. */
struct Stored {
    const char* client;
    const char* plugin;
    int32_t pluginId;
    const char* job;
    bool incremental;
};

// The order and the letter case matter to the expected answers. The first two clients differ only
// in case, as do the first and third plug-ins, so each list must keep the form met first. Only the
// second backup is incremental, so a list without incrementals loses exactly ALPHA/Mailbox.
const Stored kStored[] = {
    {"alpha", "Files", 1, "Nightly", false},
    {"ALPHA", "Mail", 2, "Mailbox", true},
    {"beta", "files", 1, "Nightly", false},
};

/* seed - the backups, kept for a year past the clock so that rotation at start leaves them;
 * their ids into the home's ids file in order */
int seed(const std::string& home) {
    // The work runs in a child, so the changed HVHOME and the initialized context do not remain in
    // the test process.
    int pid = hvtest::StartChild([home] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        // Exit code 80 means that the kinds or the database could not be set up, 81 below that a
        // record could not be added; the caller accepts only 0.
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        uint32_t job = 1;
        int result = 0;
        for (const Stored& s : kStored) {
            UniqueT id = medtest::newId();
            MedMgrBackupRecordO* b =
                Records::record(id, Records::session(job++, 1), {}, -1, int32_t(time(nullptr)) + 365 * 86400);
            // The record builder has already filled in the client and the job name, so the old
            // strings are freed before they are replaced.
            MemFree(&b->client);
            b->client = medtest::dup(s.client);
            MemFree(&b->jobName);
            b->jobName = medtest::dup(s.job);
            b->pluginName = medtest::dup(s.plugin);
            b->pluginId = s.pluginId;
            b->isIncremental = s.incremental ? 1 : 0;
            int32_t record = 0;
            // A failure is remembered instead of returned at once, so the record is still released
            // and the database still closed.
            if (IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b) != 1)
                result = 81;
            ObjRelease(&b);
            // Written in the order of kStored, so the first line is the id of alpha/Nightly, which
            // the query by backup id uses.
            hvtest::AppendLine(home + "/ids", UniqueToString(&id));
        }
        // Closed before the child ends; the tests start the machine only after seed has returned,
        // so the two do not work on the database at the same time.
        MedDatabaseRelease();
        return result;
    });
    return hvtest::WaitExit(pid, 60s);
}

// The size comes from T, while the magic and the format come from the caller. Nothing checks that
// they belong together, so all three must name the same kind.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

/* The answers taken, released when the probe's work is done. */
std::vector<MsgMessageO*> gAnswers;

/* The media manager the probe asks: this machine's unless the probe names another. */
MsgAddressO* gMediaManager = nullptr;

/* ask - the request to the media manager, the body of its answer */
template <typename T> T* ask(int32_t type, void* body, int32_t answer) {
    // A named media manager is only borrowed from the global, so it gets an extra reference here;
    // the release after the send then balances both branches.
    MsgAddressO* medmgr = gMediaManager;
    if (medmgr != nullptr)
        ObjIncRefCount(medmgr);
    else
        medmgr = hvtest::LocalProcess(4);
    MsgSendObject(medmgr, type, body);
    // The request is used up here, which lets callers pass a freshly built object straight into
    // the call.
    ObjRelease(&body);
    ObjRelease(&medmgr);
    // The answer is recognized by its message type alone, not tied to a particular request, so a
    // probe asks one question at a time and waits up to 30 seconds for each.
    MsgMessageO* m = hvtest::AwaitMessage(answer, 30s);
    if (m != nullptr)
        gAnswers.push_back(m);
    // The body belongs to the message kept in gAnswers and must not be used after that list is
    // released. The cast is unchecked, so T must fit the answer type; null means that no answer
    // came or that it had no body.
    return m != nullptr ? static_cast<T*>(m->body) : nullptr;
}

// A missing context, or one that is not a string, becomes "-", so the line keeps its shape and the
// comparison shows the difference.
std::string context(void* object) {
    const char* text = ObjCheckType(object, OBJ_STRING_MAGIC) ? ObjGetString(object) : nullptr;
    return text != nullptr ? text : "-";
}

/* describe - the line of a list answer: its context, then each item */
std::string describe(const char* what, MedMgrListReplyO* reply) {
    // Three outcomes stay apart in the text: no answer gives "unanswered", an answer without a
    // list gives "nolist", and an empty list gives just the context, as in "list from beta ctx".
    if (reply == nullptr)
        return std::string(what) + " unanswered";
    std::string line = std::string(what) + " " + context(reply->context);
    if (reply->list == nullptr)
        return line + " nolist";
    for (ListNodeO* n = reply->list->first; n != nullptr; n = n->next) {
        // The kind of each item picks its form: backups as client/job, plug-ins as name#id, client
        // names as plain strings.
        if (ObjCheckType(n->item, MEDMGR_BACKUP_RECORD_MAGIC)) {
            auto* b = static_cast<MedMgrBackupRecordO*>(n->item);
            line += std::string(" ") + b->client + "/" + b->jobName;
        } else if (ObjCheckType(n->item, MEDMGR_PLUGIN_MAGIC)) {
            auto* p = static_cast<MedMgrPluginO*>(n->item);
            line += std::string(" ") + p->name + "#" + std::to_string(p->id);
        } else if (ObjCheckType(n->item, OBJ_STRING_MAGIC)) {
            line += std::string(" ") + ObjGetString(n->item);
        } else {
            // An item of an unexpected kind leaves a mark instead of being skipped, so it makes
            // the comparison fail.
            line += " ?";
        }
    }
    return line;
}

// A null client or job stays null in the request and does not narrow the list. The context is an
// arbitrary text that the answer must bring back, which is why the expected lines contain "ctx".
MedMgrBackupListRequestO* backupList(const char* client, const char* job, bool noIncrementals) {
    auto* r =
        make<MedMgrBackupListRequestO>(MEDMGR_BACKUP_LIST_REQUEST_MAGIC, MEDMGR_BACKUP_LIST_REQUEST_FORMAT);
    r->client = client != nullptr ? medtest::dup(client) : nullptr;
    r->jobName = job != nullptr ? medtest::dup(job) : nullptr;
    r->flags.noIncrementals = noIncrementals ? 1 : 0;
    r->context = ObjStringNew("ctx");
    return r;
}

// Serves both the client list and the plug-in list, which differ in magic and format. The name
// filters by the other side: a plug-in such as "Mail" when asking for clients, a client such as
// "beta" when asking for plug-ins.
MedMgrNameListRequestO* nameList(uint32_t magic, const char* format, const char* name, const char* job) {
    auto* r = make<MedMgrNameListRequestO>(magic, format);
    r->name = name != nullptr ? medtest::dup(name) : nullptr;
    r->jobName = job != nullptr ? medtest::dup(job) : nullptr;
    r->context = ObjStringNew("ctx");
    return r;
}

/* recordFile - the record file request of filter type 3 (client, job name, backup id) */
MedMgrBackupFilterRequestO* recordFile(const std::string& path, const std::vector<void*>& items) {
    auto* r = make<MedMgrBackupFilterRequestO>(MEDMGR_BACKUP_FILTER_REQUEST_MAGIC,
                                               MEDMGR_BACKUP_FILTER_REQUEST_FORMAT);
    r->path = medtest::dup(path.c_str());
    r->items = ListNewFromPool(0, MemGetDefaultPoolId());
    // The filter values are told apart by position, so a backup id has to come third, behind a
    // client and a job name.
    for (void* item : items)
        ListPushLastItemInternal(r->items, &item);
    r->type = 3;
    r->context = ObjStringNew("file");
    return r;
}

/* recordsIn - the records of an exported file, "client/job" each, or "bad" where the file
 * stops making sense */
std::string recordsIn(const std::string& path) {
    // The file is a row of entries, each a four-byte length with the lowest byte first, followed
    // by that many bytes of a serialized filter object that holds the backup record.
    std::string bytes = hvtest::ReadFile(path);
    std::string line;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        // Put together byte by byte, so the result does not depend on the machine's byte order:
        // the bytes 44, 1, 0, 0 give 44 + 256 = 300.
        uint32_t size = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        at += 4;
        void* object = nullptr;
        // The length is compared with what is left before anything is read, so a damaged length
        // cannot lead past the end of the buffer. Subtracting is sound because the loop condition
        // guarantees that at does not exceed the size.
        if (size > bytes.size() - at ||
            ObjReconstructObjectFromMemory(&object, bytes.data() + at, int32_t(size),
                                           MEDMGR_BACKUP_FILTER_MAGIC) != 1 ||
            !ObjCheckType(object, MEDMGR_BACKUP_FILTER_MAGIC)) {
            // Reconstruction may have produced an object of another kind, so the pointer is
            // released on this path too.
            ObjRelease(&object);
            return line + " bad";
        }
        auto* entry = static_cast<MedMgrBackupFilterO*>(object);
        auto* b = static_cast<MedMgrBackupRecordO*>(entry->record);
        // The record is checked separately from its envelope; an entry with a missing or foreign
        // record shows up as "norecord" and reading goes on.
        line += ObjCheckType(b, MEDMGR_BACKUP_RECORD_MAGIC) ? std::string(" ") + b->client + "/" + b->jobName
                                                            : " norecord";
        ObjRelease(&object);
        at += size;
    }
    // The loop ends with fewer than four bytes left. A file of 306 bytes with one entry of 4 + 300
    // leaves two, which is reported as "trailing". An empty file gives an empty line, which the
    // expected text rules out.
    return at == bytes.size() ? line : line + " trailing";
}

class MedMgrQueries : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = daemonlab::Programs();
        options.procmgr = daemonlab::StartOfDay();
        machine_ = std::make_unique<hvtest::Machine>(options);
        // The database directory is made here because seeding uses it before the machine has ever
        // been started; tmp is where the record files are asked for.
        mkdir(machine_->home.file("db").c_str(), 0700);
        mkdir(machine_->home.file("tmp").c_str(), 0700);
        gNotes = machine_->home.file("probe.notes");
    }
    void TearDown() override { machine_->Shutdown(); }

    /* probe - the work in a process of the machine, once the media manager answers */
    static int probe(const std::function<void()>& work) {
        // Exit codes tell the stages apart: 90 when the process could not join the machine, 1 when
        // the media manager never answered and the work was skipped. Wrong answers do not change
        // the code; they show only in the notes.
        int pid = hvtest::StartChild([work] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media manager probe", PROC_TAG_END))
                return 90;
            bool up = daemonlab::MediaManagerAnswers();
            if (up)
                work();
            // Every body returned by ask is used by now. The messages go before ProcCleanup takes
            // down the process's messaging.
            for (MsgMessageO*& m : gAnswers)
                ObjRelease(&m);
            gAnswers.clear();
            ProcCleanup(0);
            return up ? 0 : 1;
        });
        return hvtest::WaitExit(pid, 120s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(MedMgrQueries, ListsAndTheRecordFileAnswerFromTheStoredBackups) {
    const std::string home = machine_->home.path();
    ASSERT_EQ(seed(home), 0);
    std::vector<std::string> ids = hvtest::LinesStartingWith(home + "/ids", "");
    // Stops the test before ids[0] is used in the probe, should seeding have written fewer lines.
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::string tmp = machine_->home.file("tmp");
    // Directly in the home, one level above tmp, so the path is just outside the permitted
    // directory.
    const std::string outside = machine_->home.file("records.out");
    ASSERT_EQ(
        probe([&] {
            // Asking for "alpha" must also bring the backup stored under "ALPHA".
            note(describe("list", ask<MedMgrListReplyO>(MMGR_BACKUP_LIST_REQUEST_MSG,
                                                        backupList("alpha", nullptr, false),
                                                        MMGR_BACKUP_LIST_REPLY_MSG)));
            note(describe("list", ask<MedMgrListReplyO>(MMGR_BACKUP_LIST_REQUEST_MSG,
                                                        backupList(nullptr, "Nightly", false),
                                                        MMGR_BACKUP_LIST_REPLY_MSG)));
            note(describe("list", ask<MedMgrListReplyO>(MMGR_BACKUP_LIST_REQUEST_MSG,
                                                        backupList(nullptr, nullptr, true),
                                                        MMGR_BACKUP_LIST_REPLY_MSG)));
            note(describe("clients", ask<MedMgrListReplyO>(MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG,
                                                           nameList(MEDMGR_BACKUP_CLIENT_LIST_REQUEST_MAGIC,
                                                                    MEDMGR_BACKUP_CLIENT_LIST_REQUEST_FORMAT,
                                                                    nullptr, nullptr),
                                                           MMGR_BACKUP_CLIENT_LIST_REPLY_MSG)));
            // Only the second backup used Mail, so its client appears as ALPHA, although the
            // unfiltered list above folds that name into alpha.
            note(describe("clients", ask<MedMgrListReplyO>(MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG,
                                                           nameList(MEDMGR_BACKUP_CLIENT_LIST_REQUEST_MAGIC,
                                                                    MEDMGR_BACKUP_CLIENT_LIST_REQUEST_FORMAT,
                                                                    "Mail", nullptr),
                                                           MMGR_BACKUP_CLIENT_LIST_REPLY_MSG)));
            note(describe("plugins", ask<MedMgrListReplyO>(MMGR_BACKUP_PLUGIN_LIST_REQUEST_MSG,
                                                           nameList(MEDMGR_BACKUP_PLUGIN_LIST_REQUEST_MAGIC,
                                                                    MEDMGR_BACKUP_PLUGIN_LIST_REQUEST_FORMAT,
                                                                    nullptr, nullptr),
                                                           MMGR_BACKUP_PLUGIN_LIST_REPLY_MSG)));
            // Both filters must hold: beta with Nightly leaves only the third backup, so the
            // plug-in shows in its own spelling, files#1, and not as Files#1.
            note(describe("plugins", ask<MedMgrListReplyO>(MMGR_BACKUP_PLUGIN_LIST_REQUEST_MSG,
                                                           nameList(MEDMGR_BACKUP_PLUGIN_LIST_REQUEST_MAGIC,
                                                                    MEDMGR_BACKUP_PLUGIN_LIST_REQUEST_FORMAT,
                                                                    "beta", "Nightly"),
                                                           MMGR_BACKUP_PLUGIN_LIST_REPLY_MSG)));
            // A plain string is sent where a request object is expected. The media manager must
            // still answer, but with neither context nor list, giving "wrong - nolist".
            note(describe("wrong",
                          ask<MedMgrListReplyO>(MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG, ObjStringNew("x"),
                                                MMGR_BACKUP_CLIENT_LIST_REPLY_MSG)));

            struct File {
                const char* what;
                std::string path;
                std::vector<void*> items;
            };
            // The id is turned back from the text that seed wrote; it belongs to alpha/Nightly,
            // the one record expected in byid.rec.
            UniqueT first;
            UniqueFromString(&first, ids[0].c_str());
            const File files[] = {
                {"byjob", tmp + "/byjob.rec", {ObjStringNew("beta"), ObjStringNew("Nightly")}},
                {"all", tmp + "/all.rec", {}},
                {"byid",
                 tmp + "/byid.rec",
                 {ObjStringNew(""), ObjStringNew(""), ObjUniqueNewInternal(&first)}},
                {"outside", outside, {}},
            };
            for (const File& f : files) {
                auto* reply =
                    ask<MedMgrBackupFilterReplyO>(MMGR_BACKUP_FILTER_REQUEST_MSG, recordFile(f.path, f.items),
                                                  MMGR_BACKUP_FILTER_REPLY_MSG);
                // The result, the context and the path are noted together because a refusal still
                // echoes the last two: the outside file is expected as result 0 with "samepath".
                note(reply == nullptr ? std::string("file ") + f.what + " unanswered"
                                      : std::string("file ") + f.what + " " + std::to_string(reply->result) +
                                            " " + context(reply->context) +
                                            (reply->path != nullptr && f.path == reply->path ? " samepath"
                                                                                             : " otherpath"));
            }
        }),
        0)
        << machine_->TraceText();
    // An empty prefix selects all lines, so a missing, extra or reordered answer fails the
    // comparison as well.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""), (std::vector<std::string>{
                                                         "list ctx alpha/Nightly ALPHA/Mailbox",
                                                         "list ctx alpha/Nightly beta/Nightly",
                                                         "list ctx alpha/Nightly beta/Nightly",
                                                         "clients ctx alpha beta",
                                                         "clients ctx ALPHA",
                                                         "plugins ctx Files#1 Mail#2",
                                                         "plugins ctx files#1",
                                                         "wrong - nolist",
                                                         "file byjob 1 file samepath",
                                                         "file all 1 file samepath",
                                                         "file byid 1 file samepath",
                                                         "file outside 0 file samepath",
                                                     }))
        << hvtest::TraceTextIn(home, "hvmedmgr");
    /* read back where the media manager's kinds are known */
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([&] {
                                   // Reconstructing the records needs a context and the registered
                                   // kinds, so the reading takes place in another child, which
                                   // adds its lines to the same notes file.
                                   ContextInitialize();
                                   if (MedMgrRegisterKinds() != 1)
                                       return 80;
                                   for (const char* name : {"byjob", "all", "byid"})
                                       note(std::string("records ") + name +
                                            recordsIn(tmp + "/" + name + ".rec"));
                                   return 0;
                               }),
                               60s),
              0);
    // The byjob file shows that client and job are combined: alpha/Nightly has the right job but
    // the wrong client and is left out.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "records "),
              (std::vector<std::string>{"records byjob beta/Nightly",
                                        "records all alpha/Nightly ALPHA/Mailbox beta/Nightly",
                                        "records byid alpha/Nightly"}));
    EXPECT_FALSE(std::filesystem::exists(outside)) << "a path outside the tmp directory is not written";
    ASSERT_TRUE(machine_->Shutdown());
}

TEST(MedMgrQueriesLab, AnotherMachineOffAChannelGetsEmptyListsAndNoFile) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    // Only alpha is given the programs and the start of day; beta is there to ask from elsewhere.
    alphaOptions.programs = daemonlab::Programs();
    alphaOptions.procmgr = daemonlab::StartOfDay();
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, nettest::NetMachineOptions("beta"));
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    const std::string home = alpha.Home();
    mkdir((home + "/db").c_str(), 0700);
    mkdir((home + "/tmp").c_str(), 0700);
    ASSERT_EQ(seed(home), 0);
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());
    // The probe below does not wait for the media manager itself, unlike the one in the fixture,
    // so its start is awaited here.
    ASSERT_TRUE(medtest::MediaManagerStarted(home));
    gNotes = lab.Dir() + "/probe.notes";
    // The path lies in alpha's own tmp directory, so it is not the path that gets the request
    // refused but the machine that sends it.
    const std::string file = home + "/tmp/remote.rec";
    /* the lists asked from the machine itself and from the other one, and the record file */
    auto probe = [&](nettest::NetMachine& on) {
        std::string from = on.Name();
        int pid = on.Spawn([from, file] {
            // Beta must first learn alpha's machine id before it can address it; alpha has no need
            // to wait for itself.
            if (!nettest::JoinMachine("Media manager probe") ||
                (from != "alpha" && nettest::WaitMachineId("alpha", 60s) == 0))
                return 90;
            // Addressed by machine name, because the default in ask would look for the media
            // manager on the asking machine, which for beta is the wrong one.
            MsgCreateAddress(&gMediaManager, "alpha", 4);
            MedMgrListReplyO* list = nullptr;
            // The first question is repeated, as an early one may go unanswered. Each try can take
            // 30 seconds, so with no answer at all the 180-second limit on the child is used up
            // after six tries, well before the thirtieth.
            for (int tries = 0; list == nullptr && tries < 30; ++tries)
                list = ask<MedMgrListReplyO>(MMGR_BACKUP_LIST_REQUEST_MSG,
                                             backupList(nullptr, nullptr, false), MMGR_BACKUP_LIST_REPLY_MSG);
            note(describe(("list from " + from).c_str(), list));
            note(describe(
                ("clients from " + from).c_str(),
                ask<MedMgrListReplyO>(MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG,
                                      nameList(MEDMGR_BACKUP_CLIENT_LIST_REQUEST_MAGIC,
                                               MEDMGR_BACKUP_CLIENT_LIST_REQUEST_FORMAT, nullptr, nullptr),
                                      MMGR_BACKUP_CLIENT_LIST_REPLY_MSG)));
            // Only beta asks for the file. A request from alpha could create it, and the final
            // check that it does not exist would then prove nothing.
            if (from != "alpha") {
                auto* reply = ask<MedMgrBackupFilterReplyO>(
                    MMGR_BACKUP_FILTER_REQUEST_MSG, recordFile(file, {}), MMGR_BACKUP_FILTER_REPLY_MSG);
                note("file from " + from + " " +
                     (reply != nullptr ? std::to_string(reply->result) : "unanswered"));
            }
            for (MsgMessageO*& m : gAnswers)
                ObjRelease(&m);
            gAnswers.clear();
            ObjRelease(&gMediaManager);
            ProcCleanup(0);
            return 0;
        });
        return hvtest::WaitExit(pid, 180s);
    };
    // Each call waits for its child, so beta's lines come before alpha's in the notes.
    EXPECT_EQ(probe(beta), 0);
    EXPECT_EQ(probe(alpha), 0);
    // Alpha's full lists are the counterpart to beta's empty ones: the same stored backups are
    // there, so the emptiness comes from who asks and not from the database.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, ""),
              (std::vector<std::string>{"list from beta ctx", "clients from beta ctx", "file from beta 0",
                                        "list from alpha ctx alpha/Nightly ALPHA/Mailbox beta/Nightly",
                                        "clients from alpha ctx alpha beta"}))
        << hvtest::TraceTextIn(home, "hvmedmgr");
    EXPECT_FALSE(std::filesystem::exists(file)) << "no file is written for another machine";
    EXPECT_TRUE(beta.Stop());
    EXPECT_TRUE(alpha.Stop());
}

} // namespace
