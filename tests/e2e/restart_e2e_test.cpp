// The media manager restarted under a server that has backups: stopped cleanly with the
// machine, and killed by SIGKILL at five points of a later backup (after its media request,
// mid data, after its segment's report, as its record is stored, after the record). After
// each restart every backup that completed restores equal under `diff -r`, the media
// database check finds no bad backup, and hvmeddbcheck reports a backup whose segments were
// taken from under it as bad, with a non-zero exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

namespace fs = std::filesystem;

/* dropSegments - in a child, every Segments record of the media database of $HVHOME
 * deleted, as a clean-up that took them for orphans did (the machine down) */
int dropSegments() {
    if (!ContextInitialize() || MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 20;
    std::vector<UniqueT> ids;
    MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* object) {
        ids.push_back(static_cast<MedMgrSegmentInfoO*>(object)->SegmentId);
        return 1;
    });
    int deleted = 0;
    for (const UniqueT& id : ids)
        deleted += MedDbDeleteSegment(&id) == 1 ? 1 : 0;
    MedDatabaseRelease();
    return deleted == int(ids.size()) && deleted > 0 ? 0 : 21;
}

struct RoleHook {
    RoleHook() {
        e2etest::SeedDriveRole();
        if (getenv("HVTEST_RESTART_DROP") != nullptr)
            _exit(dropSegments());
    }
};
RoleHook gRoleHook;

/* A small tree of its own for each backup: nested directories, an empty file, a file over
 * several blocks whose lines name the tree. */
void makeTree(const std::string& root, const std::string& name) {
    fs::create_directories(root + "/a/b");
    fs::create_directories(root + "/empty dir");
    hvtest::WriteFile(root + "/top.txt", "tree " + name + "\n");
    hvtest::WriteFile(root + "/a/b/none", "");
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += name + " line " + std::to_string(i) + "\n";
    hvtest::WriteFile(root + "/a/b/big file", big);
}

/* TraceTail - what a program of the home traced since the last look, across its files */
class TraceTail {
public:
    TraceTail(std::string home, std::string program) : home_(std::move(home)), program_(std::move(program)) {}

    /* Count - how many times the text was traced, all looks together */
    int Count(const std::string& text) {
        read();
        int n = 0;
        for (size_t at = seen_.find(text); at != std::string::npos; at = seen_.find(text, at + 1))
            n++;
        return n;
    }

private:
    void read() {
        std::vector<std::string> files;
        collect(home_, files, 0);
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            std::string text = hvtest::ReadFile(file);
            size_t& offset = offsets_[file];
            if (text.size() < offset) /* begun anew */
                offset = 0;
            if (text.size() > offset) {
                seen_ += text.substr(offset);
                offset = text.size();
            }
        }
    }
    void collect(const std::string& dir, std::vector<std::string>& out, int depth) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            std::string name = entry.path().filename().string();
            if (entry.is_directory(error) && !entry.is_symlink(error) && depth < 4)
                collect(entry.path().string(), out, depth + 1);
            else if (entry.is_regular_file(error) && name.rfind(program_, 0) == 0 &&
                     name.size() > program_.size() + 4 && name.compare(name.size() - 4, 4, ".log") == 0)
                out.push_back(entry.path().string());
        }
    }

    std::string home_, program_;
    std::map<std::string, size_t> offsets_;
    std::string seen_;
};

class MediaManagerRestart : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<e2etest::Server>();
        ASSERT_TRUE(server_->Seeded());
        ASSERT_TRUE(server_->Start()) << server_->machine().TraceText();
    }

    std::string tree(const std::string& title) {
        std::string root = server_->home().file("trees/" + title);
        makeTree(root, title);
        return root;
    }

    /* backedUp - a backup of a new tree of the title that completes; noted for the restores */
    void backedUp(const std::string& title) {
        std::string root = tree(title);
        hvtest::RunResult backup = server_->Drive({"backup", title, root});
        ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server_->Traces();
        completed_[title] = root;
    }

    /* everyBackupRestoresEqual - each completed backup restored into a new directory */
    void everyBackupRestoresEqual(const std::string& when) {
        for (const auto& [title, root] : completed_) {
            std::string into = server_->home().file("restored/" + std::to_string(++restores_));
            /* The killed backup's job may still hold its indexes at the schedule manager a moment
             * after its driver ended: such a refusal names the conflict, and the restore is asked
             * again until the job is gone. */
            hvtest::RunResult restore;
            hvtest::WaitFor(
                [&] {
                    restore = server_->Drive({"restore", title + " restore", title, into}, 120);
                    return restore.status == 0 ||
                           restore.out.find("status Index conflict") == std::string::npos;
                },
                std::chrono::seconds(60));
            ASSERT_EQ(restore.status, 0) << when << ": " << title << "\n"
                                         << restore.out << restore.err << server_->Traces();
            hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", root, into});
            EXPECT_EQ(diff.status, 0) << when << ": " << title << "\n" << diff.out << diff.err;
        }
    }

    int logged(int32_t id) const {
        int n = 0;
        for (const hvtest::LoggedRecord& r : server_->Logged())
            n += r.logId == id ? 1 : 0;
        return n;
    }

    std::vector<int> mediaManagers() const {
        return hvtest::DescendantPids(hvtest::BuiltProgram("hvmedmgr"));
    }

    std::unique_ptr<e2etest::Server> server_;
    std::map<std::string, std::string> completed_; /* title -> its tree */
    int restores_ = 0;
};

/* The media database check program on the home of the server (the machine down). */
hvtest::RunResult checkProgram(const e2etest::Server& server) {
    return hvtest::RunProgram(hvtest::BuiltProgram("hvmeddbcheck"), {}, {{"HVHOME", server.home().path()}});
}

TEST_F(MediaManagerRestart, BackupsRestoreEqualAfterTheMediaManagerStoppedCleanly) {
    backedUp("First");
    backedUp("Second");
    ASSERT_TRUE(server_->machine().Shutdown());
    ASSERT_TRUE(server_->Start()) << server_->machine().TraceText();
    everyBackupRestoresEqual("after a clean restart");
    /* the start-up clean left every segment of both */
    ASSERT_TRUE(server_->machine().Shutdown());
    std::vector<std::string> recorded = e2etest::Lines(server_->Backups());
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const std::string& l) { return l.rfind("segment ", 0) == 0; }),
              2)
        << server_->Backups();
    EXPECT_EQ(server_->Check(), "check 1 0\n");
    hvtest::RunResult check = checkProgram(*server_);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("CheckBackups 2 backups 0 bad\n"), std::string::npos) << check.out;
}

/* A backup whose segments are gone is bad, and the check says so by its exit status. */
TEST_F(MediaManagerRestart, TheCheckReportsABackupWhoseSegmentsAreGoneAndExitsNonZero) {
    backedUp("Lost");
    ASSERT_TRUE(server_->machine().Shutdown());
    hvtest::RunResult sound = checkProgram(*server_);
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    hvtest::RunResult dropped =
        hvtest::RunProgram("/usr/bin/env", {"HVHOME=" + server_->home().path(), "HVTEST_RESTART_DROP=1",
                                            hvtest::SelfPath(), "--gtest_list_tests"});
    ASSERT_EQ(dropped.status, 0) << dropped.out << dropped.err;
    hvtest::RunResult check = checkProgram(*server_);
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("Stream: "), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("CheckBackups 1 backups 1 bad\n"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\n1 backups needing discarding\n"), std::string::npos) << check.out;
    /* checking alone changes nothing: the record is still there for the operator */
    EXPECT_NE(server_->Backups().find("backup Lost 1"), std::string::npos);
}

/* One point of a later backup at which the media manager is killed: the text its trace
 * shows just before, or (mid data) the drive handed to a plug-in held opening a file. */
struct KillPoint {
    const char* name;
    const char* traced; /* null: mid data */
};
const KillPoint kPoints[] = {
    {"AfterTheMediaRequest", "Media request from session"},
    {"MidData", nullptr},
    {"AfterTheSegmentReport", "Adding uncommitted segment for UID"},
    {"AsTheRecordIsStored", "Add Backup Record (BEGIN)"},
    {"AfterTheRecord", "Add Backup Record (END)"},
};

class KilledMediaManager : public MediaManagerRestart, public ::testing::WithParamInterface<KillPoint> {};
INSTANTIATE_TEST_SUITE_P(Points, KilledMediaManager, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<KillPoint>& p) {
                             return std::string(p.param.name);
                         });

/* Two backups, then the media manager killed by SIGKILL at the point of a third one: the
 * process manager starts it again, the third backup ends (failed, or completed), and every
 * backup that completed restores equal; the media database check finds no bad backup. */
TEST_P(KilledMediaManager, EveryCompletedBackupRestoresEqualAfterTheRestart) {
    const KillPoint& p = GetParam();
    backedUp("First");
    backedUp("Second");
    TraceTail traced(server_->home().path(), "hvmedmgr");
    std::string root = tree("Later");
    std::unique_ptr<e2etest::HeldFile> held;
    if (p.traced == nullptr) {
        held = std::make_unique<e2etest::HeldFile>(root + "/zz held");
        ASSERT_TRUE(held->Held());
    }
    auto reached = [&] { return p.traced != nullptr ? traced.Count(p.traced) : logged(100168); };
    int before = reached(), started = logged(100396);
    std::vector<int> old = mediaManagers();
    ASSERT_EQ(old.size(), 1u);
    std::string out = server_->home().file("later.out");
    int driver = hvtest::StartProgram(
        "/usr/bin/env",
        {"HV_DRIVER_SECONDS=150", hvtest::BuiltProgram("hvbackupdriver"), "backup", "Later", root}, out);
    ASSERT_TRUE(hvtest::WaitFor([&] { return reached() > before; }, std::chrono::seconds(60)))
        << hvtest::ReadFile(out) << server_->Traces();
    ASSERT_EQ(kill(old[0], SIGKILL), 0);
    /* the process manager starts it again, and it starts serving */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<int> now = mediaManagers();
            return now.size() == 1 && now != old && logged(100396) > started;
        },
        std::chrono::seconds(60)))
        << server_->Traces();
    if (held) {
        /* the held plug-in opens its file and goes on, or has given up */
        held->Release();
    }
    int status = hvtest::WaitExit(driver, std::chrono::seconds(200));
    std::string said = hvtest::ReadFile(out);
    EXPECT_NE(status, -1) << "the killed backup never ended\n" << said;
    held.reset();
    /* A backup that completed all the same is a backup like the others. */
    if (status == 0) {
        EXPECT_NE(said.find("\nstatus Backup Completed"), std::string::npos) << said;
        completed_["Later"] = root;
    }
    everyBackupRestoresEqual(std::string("killed ") + p.name);
    /* No backup lost anything. A record whose add the kill cut short is rolled back, but the
     * empty index file made for it may stay: the check may count it as an orphan. */
    ASSERT_TRUE(server_->machine().Shutdown());
    hvtest::RunResult check = checkProgram(*server_);
    EXPECT_NE(check.status, 2) << check.out << check.err;
    EXPECT_NE(check.out.find("\n0 Bad streams\n0 Bad backups\n"), std::string::npos) << check.out;
    for (const char* finding : {"segments with no", "segments from discarded", "orphan sessions",
                                "needing discarding", "missing index files", "corrupt index files"})
        EXPECT_EQ(check.out.find(finding), std::string::npos) << finding << "\n" << check.out;
}

} // namespace
