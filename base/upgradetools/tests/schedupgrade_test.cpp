// The schedule database upgrade as the start-of-day entry "Quillon Scheduler Upgrade" of a real
// server (auditor, log daemon, then the tool, then the scheduler): legacy tables rewritten and
// the scheduler starting on them, a database already at version 1 left byte for byte, a
// regular file in the way of the temporary database stopping the start before any table is
// read, a failed move of Jobs' index leaving Jobs' three files as they were, and the tool run
// by hand.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "database/records.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "scheduler/schedreq.h"
#include "upgradekit.h"

namespace fs = std::filesystem;

namespace {

// The title names both the program stanza and the start-of-day stanza, and entryListed() looks for
// the same text in procmgr.cfg, so one constant keeps the three in step.
constexpr const char* kEntry = "Quillon Scheduler Upgrade";

// The tables SeedLegacy writes at the version none. The rewrite test expects each at version 1,
// and the version-one test expects one "No need to process table" per name, hence its count of 4.
const char* const kUpgraded[] = {"Jobs", "RestoreAdOptsSets", "BackupAdOptsSets", "Changes"};

std::string upgradePrograms(bool scheduler) {
    std::string p = hvtest::ProgramStanza(kEntry, hvtest::BuiltProgram("hvschedquillonupgrade"));
    if (scheduler)
        p += hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched"));
    return p;
}

// The numbers continue the start of day after the auditor and the log daemon at 1 and 2: the tool
// is 3 and the scheduler 4, so the scheduler comes after the upgrade.
std::string upgradeStartOfDay(bool scheduler) {
    std::string s = hvtest::StartOfDayStanza(kEntry, 3, true);
    if (scheduler)
        s += hvtest::StartOfDayStanza("Schedule Manager", 4, true);
    return s;
}

/* cmp - whether two files are byte-equal, as cmp judges them */
bool same(const std::string& a, const std::string& b) {
    // cmp -s exits 0 only for identical files, 1 for a difference and 2 for trouble such as a
    // missing file, so a file that has vanished also counts as not the same.
    return hvtest::RunProgram("/usr/bin/cmp", {"-s", a, b}).status == 0;
}

// Each test calls make() first, then puts the database in place, then starts the machine. The tool
// works on the tables during the start of day, so whatever it should find must be there before
// Start().
class SchedUpgrade : public ::testing::Test {
protected:
    void make(bool scheduler) {
        machine_ = std::make_unique<hvtest::Machine>(
            upgradetest::Options(upgradePrograms(scheduler), upgradeStartOfDay(scheduler)));
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        mkdir(machine_->home.file("db").c_str(), 0700);
    }
    std::string db(const std::string& relative) const {
        return machine_->home.file("db/ScheduleDatabase/" + relative);
    }
    // A plain substring search over the whole file: the title counts as listed wherever it stands.
    bool entryListed() const {
        return hvtest::ReadFile(machine_->home.file("config/procmgr.cfg")).find(kEntry) != std::string::npos;
    }
    std::string toolTrace() const {
        return hvtest::TraceTextIn(machine_->home.path(), "hvschedquillonupgrade");
    }
    /* startFails - the start of day is aborted on the tool's readiness 0, or on its death when
     * the process manager hears of its exit before the readiness that it sent just before,
     * which the communications manager relays (the tool's own records say why; checked apart) */
    bool startFails() {
        // The result of Start() is left unused because failure is the expected outcome. The
        // verdict comes from the trace, which is then polled for up to 30 seconds more.
        machine_->Start(std::chrono::seconds(20));
        return hvtest::WaitFor(
            [&] {
                return machine_->Traced("Process had an error starting up") ||
                       machine_->TracedMatching("Start of day process '[^']*Scheduler Upgrade' has died");
            },
            std::chrono::seconds(30));
    }
    // Null until make() has run, and the helpers above dereference it without a check.
    std::unique_ptr<hvtest::Machine> machine_;
};

// A failed ASSERT returns from the test body at once, so the database is closed by this destructor
// rather than by a call at the end. The null check covers a failed open.
struct Tables {
    IndxDatabaseO* db = nullptr;
    ~Tables() {
        if (db != nullptr)
            IndxCloseDatabase(&db);
    }
};

TEST_F(SchedUpgrade, LegacyTablesAreRewrittenAndTheSchedulerStartsOnThem) {
    make(true);
    // SeedLegacy picks the type from i % 5, so 2500 jobs give 500 restore jobs (5, 10, ...), 500
    // of type 3 (1, 6, ...) and 1500 backup jobs. The counts checked below follow from this.
    ASSERT_TRUE(upgradetest::SeedLegacy(2500));
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::string home = machine_->home.path();
    // The checks after this one look at the log only once, so they rely on this wait for the
    // upgrade's records to have reached the store.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return upgradetest::Logged(home, "Upgrade of Scheduler database succeeded"); },
                        std::chrono::seconds(60)))
        << toolTrace();
    // Progress is logged per thousand records: 2500 jobs pass the marks 1000 and 2000 but never
    // reach 3000.
    EXPECT_TRUE(upgradetest::Logged(home, "Scheduler upgrade: Upgraded 1000 records"));
    EXPECT_TRUE(upgradetest::Logged(home, "Scheduler upgrade: Upgraded 2000 records"));
    EXPECT_FALSE(upgradetest::Logged(home, "Upgraded 3000 records"));
    EXPECT_FALSE(entryListed());
    EXPECT_FALSE(fs::exists(machine_->home.file("db/ScheduleDatabaseTemp")));

    // The scheduler opened Jobs at version 1 and serves the upgraded jobs: its report jobs
    // (type 3, viewable without a logged-on user) are listed, all 500 of them.
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            // The request below is sent only once, so the scheduler must have its message handlers
            // in place before the probe starts.
            return hvtest::TraceTextIn(home, "hvsched").find("Installed handlers - entering message loop") !=
                   std::string::npos;
        },
        std::chrono::seconds(60)));
    // The probe is a child process, so what it learns comes back through this file and its exit
    // status, not through variables of the test.
    const std::string notes = machine_->home.file("notes");
    int pid = hvtest::StartChild([notes] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Upgrade probe", PROC_TAG_END))
            return 90;
        MsgAddressO* scheduler = hvtest::LocalProcess(5);
        auto* request = UPGRADE_MAKE(SchedGetJobListRequestO, SCHED_GET_JOB_LIST_REQUEST);
        request->tag = 7;
        // The same type number that SeedLegacy gives to jobs with i % 5 == 1.
        request->type = 3;
        MsgSendObject(scheduler, SCHED_GET_JOB_LIST_REQUEST_MSG, request);
        ObjRelease(&request);
        TimeTimeoutO* timeout = nullptr;
        TimeCreateAndSetTimeout(&timeout, 60, 0);
        MsgMessageO* m = nullptr;
        MsgWaitMessageWithTimeout(&m, nullptr, SCHED_GET_JOB_LIST_REPLY_MSG, timeout);
        // The body's kind is checked before the cast. When no reply comes, or one of another kind,
        // nothing is noted and the child still exits 0, so it is the count check in the parent
        // that fails.
        if (m != nullptr && ObjCheckType(m->body, SCHED_GET_JOB_LIST_REPLY_MAGIC)) {
            auto* reply = static_cast<SchedGetJobListReplyO*>(m->body);
            // A reply without a list is noted as -1, which tells it apart from an empty list,
            // noted as 0.
            hvtest::AppendLine(notes,
                               "jobs " + std::to_string(reply->jobs != nullptr ? reply->jobs->count : -1));
        }
        ObjRelease(&m);
        ObjRelease(&timeout);
        ObjRelease(&scheduler);
        ProcCleanup(0);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0);
    EXPECT_EQ(hvtest::NotedNumber(notes, "jobs "), 500);
    // The server is stopped before the test opens the tables itself, so the scheduler is no longer
    // using them.
    ASSERT_TRUE(machine_->Shutdown());

    // The tables as the upgrade left them, read with the database library.
    Tables t;
    ASSERT_EQ(IndxOpenDatabase(&t.db, "ScheduleDatabase", nullptr), 1);
    for (const char* name : kUpgraded) {
        int32_t version = 0;
        ASSERT_EQ(IndxGetTableVersion(&version, name, t.db), 1) << name;
        EXPECT_EQ(version, 1) << name;
    }
    IndxTableO* changes = nullptr;
    // The field list is spelled out because kChangesFields describes the legacy layout, where Date
    // has no index. The upgraded table has "Date;index", which the check on the field's indexed
    // flag confirms.
    ASSERT_EQ(IndxOpenTableInternal(
                  &changes, t.db, "Changes", "Changes", SCHED_CHANGES_MAGIC, SCHED_CHANGES_FORMAT,
                  "Id;index,JobId,InstanceId,PhaseId,Date;index,Message,SessionId,Extension", 0, 1),
              1);
    IndxFieldO* date = nullptr;
    ASSERT_EQ(IndxGetField(&date, changes, "Date"), 1);
    EXPECT_TRUE(date->indexed);
    ObjRelease(&date);
    IndxReleaseTable(&changes);

    // Totals of the walk over Jobs. The callback is a lambda without captures, as a plain function
    // pointer requires, so it reaches them through the cookie argument.
    struct Seen {
        int jobs = 0, owned = 0, legacy = 0, restores = 0, viewed = 0;
    } seen;
    IndxTableO* jobs = nullptr;
    // Jobs keeps the field list it was seeded with; the upgrade shows in its version and in the
    // content of its records.
    ASSERT_EQ(IndxOpenTableInternal(&jobs, t.db, "Jobs", "Jobs", JOB_RECORD_MAGIC, JOB_RECORD_FORMAT,
                                    upgradetest::kJobFields, 0, 1),
              1);
    IndxWalkTable(
        jobs, "Id",
        [](void* object, void* cookie) -> int32_t {
            auto* s = static_cast<Seen*>(cookie);
            auto* job = static_cast<JobRecordO*>(object);
            s->jobs++;
            s->legacy += job->legacyForm != nullptr ? 1 : 0;
            void* owner = nullptr;
            if (ListGetExtensionItem(&owner, job->extensions, JOB_OWNER_MAGIC) == 1 &&
                strcmp(static_cast<JobOwnerO*>(owner)->name, "default") == 0)
                s->owned++;
            ObjRelease(&owner);
            // Only restore jobs were seeded with a selection tree and a view type, so the other
            // types are done here. Returning 1 lets the walk go on to the next record.
            if (job->type != JOB_TYPE_RESTORE)
                return 1;
            s->restores++;
            PhaseDescriptionO* phase = nullptr;
            PluginDescriptionO* plugin = nullptr;
            void* details = nullptr;
            // Follows the seeded view type to its upgraded place: first phase, first plugin, the
            // list hung on the plugin's tree as its cookie, and the view details in that list.
            // Each condition guards the next, so a missing link leaves the job out of viewed
            // instead of dereferencing null.
            if (ListGetNthItem(reinterpret_cast<void**>(&phase), job->description->phases, 1) == 1 &&
                ListGetNthItem(reinterpret_cast<void**>(&plugin), phase->plugins, 1) == 1 && plugin->tree &&
                ObjCheckType(plugin->tree->cookie, LIST_MAGIC) &&
                ListGetExtensionItem(&details, static_cast<ListO*>(plugin->tree->cookie),
                                     JOB_RESTORE_VIEW_DETAILS_MAGIC) == 1 &&
                static_cast<JobRestoreViewDetailsO*>(details)->viewType == upgradetest::kViewType)
                s->viewed++;
            // Reached however far the chain above got; the pointers start as null and a broken
            // chain leaves the later ones so.
            ObjRelease(&details);
            ObjRelease(&plugin);
            ObjRelease(&phase);
            return 1;
        },
        &seen);
    IndxReleaseTable(&jobs);
    EXPECT_EQ(seen.jobs, 2500);
    EXPECT_EQ(seen.owned, 2500);
    EXPECT_EQ(seen.legacy, 0);
    EXPECT_EQ(seen.restores, 500);
    EXPECT_EQ(seen.viewed, 500);

    for (const char* name : {"RestoreAdOptsSets", "BackupAdOptsSets"}) {
        IndxTableO* sets = nullptr;
        ASSERT_EQ(IndxOpenTableInternal(&sets, t.db, name, name, JOB_GUI_SET_RECORD_MAGIC,
                                        JOB_GUI_SET_RECORD_FORMAT, upgradetest::kSetFields, 0, 1),
                  1);
        std::vector<uint32_t> kinds;
        IndxWalkTable(
            sets, "Id",
            [](void* object, void* cookie) -> int32_t {
                uint32_t magic = 0;
                ObjGetMagic(static_cast<JobGuiSetRecordO*>(object)->object, &magic);
                static_cast<std::vector<uint32_t>*>(cookie)->push_back(magic);
                return 1;
            },
            &kinds);
        IndxReleaseTable(&sets);
        // Comparing whole vectors checks the number of sets and the kind of each at once.
        // SeedLegacy wrote one backup set and two restore sets, and each must now hold an object
        // of the ADVOPTIONS kind.
        EXPECT_EQ(kinds,
                  std::vector<uint32_t>(std::string(name) == "BackupAdOptsSets" ? 1 : 2, ADVOPTIONS_MAGIC))
            << name;
    }
}

TEST_F(SchedUpgrade, ADatabaseAtVersionOneIsLeftByteForByte) {
    // The scheduler is left out so that it cannot write to the database between the copy and the
    // comparison.
    make(false);
    // The scheduler's own seed tool makes the tables at the versions the scheduler opens them.
    machine_->home.write("seed.txt", "job 1 Nightly\nchange 1 1 1 1000000000 Job Started\n");
    // With sh -c the first argument after the script is $0, here the seed tool, and the next is
    // $1, its input file. Passing the paths as arguments spares quoting them inside the script.
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/sh",
        {"-c", "exec \"$0\" < \"$1\"", hvtest::BuiltProgram("hvschedseed"), machine_->home.file("seed.txt")},
        {{"HVHOME", machine_->home.path()}});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string before = machine_->home.file("before");
    fs::copy(machine_->home.file("db/ScheduleDatabase"), before, fs::copy_options::recursive);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    const std::string home = machine_->home.path();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return upgradetest::Logged(home, "Upgrade of Scheduler database succeeded"); },
                        std::chrono::seconds(60)))
        << toolTrace();
    // walkTable sends this text when a table's open callback answers UPGRADE_TABLE_LEAVE, in which
    // case neither the walk nor the close callback runs.
    EXPECT_EQ(upgradetest::LoggedCount(home, "Scheduler upgrade: No need to process table"), 4);
    EXPECT_FALSE(entryListed());
    ASSERT_TRUE(machine_->Shutdown());
    int files = 0;
    // The loop runs over the copy, so each file that existed before the start is looked up in the
    // live database, and one that has disappeared fails the comparison.
    for (const auto& entry : fs::recursive_directory_iterator(before)) {
        if (!entry.is_regular_file())
            continue;
        const std::string relative = fs::relative(entry.path(), before).string();
        EXPECT_TRUE(same(entry.path().string(), db(relative))) << relative;
        ++files;
    }
    // Without this an empty copy would pass, as the loop would have compared nothing.
    EXPECT_GT(files, 0);
}

TEST_F(SchedUpgrade, AFileInTheWayOfTheTemporaryDatabaseStopsTheStartBeforeAnyTable) {
    make(true);
    ASSERT_TRUE(upgradetest::SeedLegacy(10));
    // The temporary database is named after the database with "Temp" added.
    // UpgradeRemoveTempDatabase deletes only a directory of that name; for anything else it
    // reports the obstacle and returns 0.
    hvtest::WriteFile(machine_->home.file("db/ScheduleDatabaseTemp"), "not a database\n");
    ASSERT_TRUE(startFails()) << machine_->TraceText();
    const std::string home = machine_->home.path();
    EXPECT_TRUE(
        upgradetest::LoggedSoon(home, "Scheduler upgrade: Something is in the way of temporary database"));
    EXPECT_TRUE(upgradetest::LoggedSoon(home, "Scheduler upgrade: Failed to remove existing temporary database"));
    EXPECT_TRUE(
        upgradetest::LoggedSoon(home, "Scheduler upgrade: Upgrade failed - Halvoren services will not start"));
    // walkTable sends this text before it opens a table, so its absence shows that the walk never
    // got to one.
    EXPECT_FALSE(upgradetest::Logged(home, "Begin processing table"));
    EXPECT_TRUE(entryListed());
    // The scheduler never ran: it would have made its other tables.
    EXPECT_FALSE(fs::exists(db("Indexes/InstanceNumbers")));
}

/* Jobs' index is a mount point of its own (a bind mount of the file on itself, in this test's
 * own mount namespace): it opens for update as ever, but nothing can be renamed over it. The
 * move of Jobs' records succeeds, that of its index fails, and Jobs' three files are put back
 * as they were. */
TEST_F(SchedUpgrade, AFailedIndexMoveLeavesTheTablesFilesAsTheyWere) {
    // Needs the privilege to create a mount namespace. It must come before the start, because the
    // server's processes inherit the namespace and have to see the bind mount. The test process
    // itself stays in the new namespace afterwards.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // A new namespace takes over the propagation of the old one, which may be shared. Making all
    // mounts private keeps the bind mount below from spreading to the rest of the system.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    make(false);
    ASSERT_TRUE(upgradetest::SeedLegacy(20));
    const std::string before = machine_->home.file("before");
    fs::create_directories(before);
    const std::vector<std::string> files = {"Records/Jobs", "Indexes/Jobs", "Attributes/Jobs"};
    // Copies are flattened to names such as Records.Jobs in the before directory. A file the table
    // does not have is skipped here and again in the comparison.
    for (const std::string& f : files)
        if (fs::exists(db(f)))
            fs::copy_file(db(f), before + "/" + fs::path(f).parent_path().string() + ".Jobs");
    const std::string index = db("Indexes/Jobs");
    // Once mounted, the index belongs to a different mount from its directory. link() to the side
    // name beside it fails with EXDEV, and a rename over it would fail with EBUSY. In either case
    // replaceTable reports the indexes text and calls undo().
    ASSERT_EQ(mount(index.c_str(), index.c_str(), nullptr, MS_BIND, nullptr), 0);
    // Unmounts on each way out of the test, failed ASSERTs included. As a local it is destroyed
    // before the fixture's machine, so the mount is gone before the home directory is. MNT_DETACH
    // works even while the file is in use.
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{index};

    ASSERT_TRUE(startFails()) << machine_->TraceText();
    const std::string home = machine_->home.path();
    EXPECT_TRUE(upgradetest::LoggedSoon(home, "Scheduler upgrade: Failed to move indexes file"));
    // replaceTable takes Records before Indexes, so with no records failure the records file had
    // already been replaced, and undo() had real work to do in renaming the kept original back.
    EXPECT_FALSE(upgradetest::Logged(home, "Failed to move records file"));
    EXPECT_TRUE(upgradetest::LoggedSoon(home, "Scheduler upgrade: Failed when replacing original tables"));
    EXPECT_TRUE(entryListed());
    for (const std::string& f : files) {
        const std::string kept = before + "/" + fs::path(f).parent_path().string() + ".Jobs";
        if (fs::exists(kept)) {
            EXPECT_TRUE(same(kept, db(f))) << f;
        }
        // undo() renames the side file back to the original name, so none may remain after a
        // failure.
        EXPECT_FALSE(fs::exists(db(f) + ".upgrade-kept")) << f;
    }
    // The loop skips files that were never copied. These two checks make sure that at least the
    // records and the index were really compared.
    EXPECT_TRUE(fs::exists(before + "/Records.Jobs"));
    EXPECT_TRUE(fs::exists(before + "/Indexes.Jobs"));
    int32_t version = 0;
    Tables t;
    ASSERT_EQ(IndxOpenDatabase(&t.db, "ScheduleDatabase", nullptr), 1);
    ASSERT_EQ(IndxGetTableVersion(&version, "Jobs", t.db), 1);
    // The version is the one SeedLegacy opened the table with, so the database library too still
    // sees Jobs as not upgraded.
    EXPECT_EQ(version, INDX_VERSION_NONE);
}

TEST(UpgradeToolsByHand, WithoutTheProcessManagersArgumentTheyRefuse) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {"hvschedquillonupgrade",
         {},
         "Scheduler upgrade: Must be started by the Halvoren process manager\n"
         "Scheduler upgrade: Upgrade failed - Halvoren services will not start\n"},
        {"hvschedquillonupgrade",
         {"1", "2"},
         "Scheduler upgrade: Must be started by the Halvoren process manager\n"
         "Scheduler upgrade: Upgrade failed - Halvoren services will not start\n"},
        {"hvendupgrade", {}, "Must be started by the Halvoren Process Manager\n"},
    };
    hvtest::TempHome home;
    for (const Case& c : cases) {
        std::string cmd = "exec \"$0\"";
        // For the arguments 1 and 2 the script becomes exec "$0" "$1" "$2". Because exec replaces
        // the shell, the status and the output are the tool's own.
        for (size_t i = 0; i < c.args.size(); ++i)
            cmd += " \"$" + std::to_string(i + 1) + "\"";
        std::vector<std::string> argv = {"-c", cmd, hvtest::BuiltProgram(c.program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", argv, {{"HVHOME", home.path()}});
        EXPECT_EQ(r.status, 1) << c.program;
        // The whole of the error output is compared, so an additional line fails the test as much
        // as a missing one.
        EXPECT_EQ(r.err, c.err) << c.program;
        EXPECT_EQ(r.out, "") << c.program;
    }
}

TEST(UpgradeToolsByHand, WithoutAProcessManagerTheyGiveUpAtOnceAndSayWhy) {
    /* a comms port that nothing listens on: without the probe each tool waits a minute */
    hvtest::TempHome home;
    // UpgradeCommsListening reports 0 only when the connection is refused, which a loopback port
    // without a listener does at once.
    home.write("config/configure.cfg",
               "[Machine]\nComms TcpPort=" + std::to_string(hvtest::FreeTcpPort()) + "\n");
    struct Case {
        const char* program;
        const char* reason;
        const char* last;
    } cases[] = {
        {"hvschedquillonupgrade", "Scheduler upgrade: No Halvoren communications manager",
         "Scheduler upgrade: Upgrade failed - Halvoren services will not start\n"},
        {"hvendupgrade", "No Halvoren communications manager on port ", "ProcInitialize failed\n"},
    };
    for (const Case& c : cases) {
        const auto began = std::chrono::steady_clock::now();
        // The single argument gets each tool past the refusal tested above, so that it goes on to
        // look for the communications manager.
        hvtest::RunResult r = hvtest::RunProgram(hvtest::BuiltProgram(c.program), {"9"}, {{"HVHOME", home.path()}});
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(r.status, 1) << c.program;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The end is tested separately because the text between, such as the port number,
        // varies.
        EXPECT_EQ(r.err.rfind(c.reason, 0), 0u) << r.err;
        // The length is compared first because the subtraction is unsigned: for a shorter text it
        // would wrap round and substr would throw.
        EXPECT_TRUE(r.err.size() >= strlen(c.last) && r.err.substr(r.err.size() - strlen(c.last)) == c.last)
            << r.err;
        /* far below the start-up's 60-second connection time-out */
        EXPECT_LT(took, std::chrono::seconds(30)) << c.program;
    }
}

} // namespace
