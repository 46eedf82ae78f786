// Index compression in the running hvmedmgr with the "Core Plugin" stand-in as its compressor:
// with "Compress Indexes" 30 and a scan every minute, the index last read 31 days ago (touch
// -a -d) is compressed by the compressor the media manager starts, as the backup-index
// library judges it, and the one read 29 days ago is left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../catalogfixture.h"
#include "core/context.h"
#include "database.h"
#include "database/records.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "medmgr.h"
#include "plugin/backindxpack.h"
#include "standin_coreplugin.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "coreplugin")
            _exit(hvtest::RunStandinCorePlugin(role.id));
    }
};
RoleHook gRoleHook;

/* The catalogue fixture's record builders. */
struct Records : cattest::CatalogTest {
    using CatalogTest::record;
    using CatalogTest::session;
};

/* seedIndexes - in a child on the home's media database, one backup per age in days with an
 * index file last read that long ago; the files' paths, in order */
std::vector<std::string> seedIndexes(const std::string& home, const std::vector<int>& ages) {
    const std::string listing = home + "/indexes.list";
    int pid = hvtest::StartChild([home, ages, listing] {
        setenv("HVHOME", home.c_str(), 1);
        ContextInitialize();
        if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
            return 80;
        uint32_t number = 1;
        for (int age : ages) {
            MedMgrBackupRecordO* b = Records::record(medtest::newId(), Records::session(number++, 1), {}, -1,
                                                     int32_t(time(nullptr)) + 365 * 86400);
            int32_t record = 0;
            int32_t added = IndxAddObjectToTable(&record, MedDbTable(MEDDB_TABLE_BACKUP), b);
            ObjRelease(&b);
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
            hvtest::AppendLine(listing, file);
        }
        MedDatabaseRelease();
        return 0;
    });
    if (hvtest::WaitExit(pid, 60s) != 0)
        return {};
    return hvtest::LinesStartingWith(listing, "");
}

bool compressed(const std::string& path) {
    return BackupIndexIsCompressed(path.c_str(), 1) == 1;
}

std::vector<std::string> recordOf(const std::string& home, const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& line : hvtest::StandinCorePluginRecord(home))
        if (line.rfind(start, 0) == 0)
            out.push_back(line);
    return out;
}

class MedMgrCompress : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                           hvtest::ProgramStanza("Core Plugin", "bin/coreplugin.sh");
        options.roles = {"coreplugin"};
        options.procmgr =
            hvtest::StartOfDayStanza("Auditor", 1, true) + hvtest::StartOfDayStanza("Media Manager", 2, true);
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

TEST_F(MedMgrCompress, AnIndexNotReadForThirtyDaysIsCompressedByTheCompressorItStarts) {
    std::vector<std::string> files = seedIndexes(home_, {31, 29});
    ASSERT_EQ(files.size(), 2u);
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    /* the first scan runs at start; two scans are at most a minute apart */
    EXPECT_TRUE(hvtest::WaitFor([&] { return compressed(files[0]); }, 90s)) << medmgrTrace();
    EXPECT_FALSE(compressed(files[1])) << "read 29 days ago";
    EXPECT_EQ(recordOf(home_, "task").size(), 1u);
    std::vector<std::string> work = recordOf(home_, "compress");
    ASSERT_EQ(work.size(), 1u);
    EXPECT_TRUE(work[0].ends_with(" 1 " + files[0])) << work[0] << ": done, the old index only";
    EXPECT_NE(medmgrTrace().find("TEST MODE! Next index scan at"), std::string::npos);
}

} // namespace
