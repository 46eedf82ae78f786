// Index compression in the running hvmedmgr with hvcoreplg ("Core Plugin") as its compressor:
// with "Compress Indexes" 30 and a scan every minute, the index last read 31 days ago (touch
// -a -d) is compressed by the compressor the media manager starts, as the backup-index
// library judges it, and the one read 29 days ago is left. Once that compressor has been
// killed, a GUI's Compress of the newer index starts a new one, which does the work before the
// GUI is answered.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../tests/daemonlab.h"
#include "../../../tests/catalogfixture.h"
#include "core/context.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/unique.h"
#include "database.h"
#include "database/records.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "medbrowse.h"
#include "medmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxpack.h"

namespace {

using namespace std::chrono_literals;

/* The catalogue fixture's record builders. */
struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::session;
};

/* seedIndexes - in a child on the home's media database, one backup per age in days with an
 * index file last read that long ago; "PATH BACKUP-ID" of each, in order */
std::vector<std::string> seedIndexes(const std::string& home, const std::vector<int>& ages) {
    const std::string listing = home + "/indexes.list";
    int pid = hvtest::StartChild([home, ages, listing] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        uint32_t number = 1;
        for (int age : ages) {
            hv::ScopedObject<MedMgrBackupRecordO> b(Records::record(medtest::newId(),
                                                                    Records::session(number++, 1), {}, -1,
                                                                    int32_t(time(nullptr)) + 365 * 86400));
            int32_t record = 0;
            int32_t added = IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b.p);
            char* path = nullptr;
            if (added != 1 || MedDbGetIndexFilePath(&path, record) != 1 || path == nullptr)
                return 81;
            std::string file = path;
            MemFree(&path);
            std::filesystem::create_directories(std::filesystem::path(file).parent_path());
            std::string content;
            for (int i = 0; i < 500; ++i)
                content += "dir" + std::to_string(i % 5) + "/file-" + std::to_string(i) + "\n";
            hvtest::WriteFile(file, content);
            std::string touch = "touch -a -d '" + std::to_string(age) + " days ago' '" + file + "'";
            if (system(touch.c_str()) != 0)
                return 82;
            hvtest::AppendLine(listing, file + " " + UniqueToString(&b.p->backupId));
        }
        MedDatabaseRelease();
        return 0;
    });
    if (hvtest::WaitExit(pid, 60s) != 0)
        return {};
    return hvtest::LinesStartingWith(listing, "");
}

struct Index {
    std::string path;
    std::string backupId;
};

std::vector<Index> indexes(const std::vector<std::string>& lines) {
    std::vector<Index> out;
    for (const std::string& line : lines)
        out.push_back({line.substr(0, line.rfind(' ')), line.substr(line.rfind(' ') + 1)});
    return out;
}

/* guiCompress - a GUI's Compress (action 109) of the backup's index, sent to the media
 * manager from a child; the type of the answer (0 none) */
int32_t guiCompress(const Index& index) {
    const std::string answered = index.path + ".answer";
    int pid = hvtest::StartChild([index, answered] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Restore browser", PROC_TAG_END) ||
            MedMgrRegisterKinds() != 1)
            return 90;
        BrowseBackupInfoO* info = nullptr;
        ObjCreate(&info, BrowseBackupInfoO, BROWSE_BACKUP_INFO_MAGIC, BROWSE_BACKUP_INFO_FORMAT,
                  MemGetDefaultPoolId());
        UniqueFromString(&info->backupId, index.backupId.c_str());
        info->text3 = StrDuplicateIntoPool(index.path.c_str(), MemGetDefaultPoolId());
        GuiTreeDataO* node = MedMgrRestoreNewTreeData(0);
        node->view.value = MEDMGR_NODE_BACKUP;
        node->view.text = StrDuplicateIntoPool("b", MemGetDefaultPoolId());
        node->object2 = info;
        MedMgrDoActionO* action = nullptr;
        ObjCreate(&action, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        action->action = 109;
        action->node = node;
        MsgAddressO* medmgr = hvtest::LocalProcess(4);
        MsgSendObject(medmgr, PLUGIN_DO_ACTION_MSG, action);
        ObjRelease(&action);
        ObjRelease(&medmgr);
        MsgMessageO* answer = hvtest::AwaitMessage(PLUGIN_UPDATE_TREE_MSG, 60s);
        hvtest::AppendLine(answered, std::to_string(answer != nullptr ? MsgType(answer) : 0));
        ObjRelease(&answer);
        ProcCleanup(0);
        return 0;
    });
    hvtest::WaitExit(pid, 90s);
    std::vector<std::string> got = hvtest::LinesStartingWith(answered, "");
    return got.empty() ? 0 : atoi(got[0].c_str());
}

bool compressed(const std::string& path) {
    return BackupIndexIsCompressed(path.c_str(), 1) == 1;
}

/* count - how often the text occurs in the compressors' traces */
size_t count(const std::string& home, const std::string& text) {
    std::string traces = hvtest::TraceTextIn(home, "hvcoreplg");
    size_t n = 0;
    for (size_t at = traces.find(text); at != std::string::npos; at = traces.find(text, at + 1))
        ++n;
    return n;
}

class MedMgrCompress : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        options.procmgr = daemonlab::StartOfDay();
        machine_ = std::make_unique<hvtest::Machine>(options);
        home_ = machine_->home.path();
        mkdir(machine_->home.file("db").c_str(), 0700);
        machine_->home.write("config/mediamgr.cfg",
                             "[Defaults]\nCompress Indexes=30\nCompress Indexes Scan=1\n"
                             "[Testing]\nCompress Indexes Scan In Minutes=TRUE\n");
    }
    void TearDown() override { machine_->Shutdown(); }

    std::string medmgrTrace() const { return hvtest::TraceTextIn(home_, "hvmedmgr"); }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string home_;
};

TEST_F(MedMgrCompress, AnOldIndexIsCompressedAndAKilledCompressorIsReplacedAtTheNextRequest) {
    std::vector<Index> files = indexes(seedIndexes(home_, {31, 29}));
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    /* the first scan runs at start; two scans are at most a minute apart */
    EXPECT_TRUE(hvtest::WaitFor([&] { return compressed(files[0].path); }, 90s)) << medmgrTrace();
    EXPECT_FALSE(compressed(files[1].path)) << "read 29 days ago";
    EXPECT_EQ(count(home_, "Started in PROC_INTERFACE_COMPRESS"), 1u);
    EXPECT_EQ(count(home_, "CoreCompressIndexes got 1 items"), 1u) << "the old index only";
    EXPECT_NE(medmgrTrace().find("TEST MODE! Next index scan at"), std::string::npos);

    /* the compressor, killed while idle, is seen to die */
    std::vector<int> compressor = hvtest::DescendantPids(hvtest::BuiltProgram("hvcoreplg"));
    ASSERT_EQ(compressor.size(), 1u) << "the compressor is the only core plug-in";
    kill(compressor[0], SIGKILL);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return medmgrTrace().find("The compressor has died") != std::string::npos; }, 30s))
        << medmgrTrace();
    EXPECT_EQ(guiCompress(files[1]), PLUGIN_UPDATE_TREE_MSG) << medmgrTrace();
    EXPECT_TRUE(compressed(files[1].path)) << "done before the GUI's answer";
    EXPECT_EQ(count(home_, "Started in PROC_INTERFACE_COMPRESS"), 2u) << "a new compressor took the request";
}

} // namespace
