// Backup indexes on file systems that run short: "Minimum Space for Decompress" refuses an
// expansion that would leave too little room on a small tmpfs (log 100112 reaches the log
// daemon, process 7, with the caller's session), a create on a full file system fails
// without leaving a file, and an index of 4 GiB is not compressed.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "backindxtest.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "plgtest.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "logread.h"

namespace {

/* A mount namespace of this process's own, cut off from propagation. */
bool privateMounts() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/* A tmpfs of the size at dir, in a mount namespace of this test's own. */
bool privateTmpfs(const std::string& dir, const std::string& size) {
    static bool own = privateMounts();
    if (!own)
        return false;
    mkdir(dir.c_str(), 0700);
    return mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

/* A valid index padded with zero bytes to the length, then compressed. */
bool paddedCompressedIndex(const std::string& file, int64_t length) {
    if (!idxtest::WriteIndex(file, {{0, ""}, {1, "data", 1}, {2, "file", 2}, {0, ""}}))
        return false;
    if (truncate(file.c_str(), length) != 0)
        return false;
    return BackupIndexCompress(file.c_str()) == 1;
}

TEST(BackupIndexSpace, MinimumSpaceForDecompressRefusesWithLog100112OnASmallTmpfs) {
    ASSERT_TRUE(privateMounts()) << "no private mount namespace here: " << strerror(errno);
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::LogDaemonPrograms();
    options.procmgr = hvtest::LogDaemonStartOfDay(1);
    auto machine = std::make_unique<hvtest::Machine>(options);
    const hvtest::TempHome& home = machine->home;
    const std::string small = home.file("small");
    ASSERT_TRUE(privateTmpfs(small, "150m")) << "no private mount namespace here: " << strerror(errno);
    hvtest::PrepareLogDaemonHome(home.path());
    home.write("config/mediamgr.cfg", "[Defaults]\nMinimum Space for Decompress=100\n");
    mkdir(home.file("tmp").c_str(), 0700);
    ASSERT_TRUE(machine->IpcReady());
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    const std::string records = home.path(); /* whose log daemon keeps the records */
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records); }));

    const std::string notes = home.file("notes.log");
    int child = plgtest::Requester("Index opener", [&]() -> int {
        if (LogSetAddress(MsgLocalAddress()) != 1)
            return 30;
        const std::string big = small + "/sixty.idx", fits = small + "/forty.idx";
        // Made in turn, so that neither needs room for both at once.
        if (!paddedCompressedIndex(big, 60 << 20) || !paddedCompressedIndex(fits, 40 << 20))
            return 31;
        UniqueT session;
        UniqueCreateSessionId(&session, 4711, 2, 1);
        BackupIndexO* index = nullptr;
        int32_t refused = BackupIndexOpenIndex(&index, big.c_str(), nullptr, &session);
        bool noCopy = access((big + "." + std::to_string(getpid())).c_str(), F_OK) != 0;
        int32_t opened = BackupIndexOpenIndex(&index, fits.c_str(), nullptr, &session);
        BackupIndexEntry e{};
        int32_t read = opened == 1 ? BackupIndexReadEntry(index, &e) : 0;
        BackupIndexEntryRelease(&e);
        BackupIndexRelease(&index);
        hvtest::AppendLine(notes, "opened " + std::to_string(refused) + " " + std::to_string(noCopy) + " " +
                                      std::to_string(opened) + " " + std::to_string(read));
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(120)), 0);
    EXPECT_EQ(hvtest::LinesStartingWith(notes, "opened "), std::vector<std::string>{"opened 2 1 1 1"})
        << "60 MB refused, leaving no copy; 40 MB expanded";
    std::vector<hvtest::LoggedRecord> logged;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        logged = hvtest::ReadSentRecords(records);
        return !logged.empty();
    })) << plgtest::HomeTraces(home);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].logId, 100112);
    EXPECT_EQ(logged[0].level, 96);
    EXPECT_TRUE(logged[0].hasSession);
    EXPECT_EQ(UniqueGetSessionJobId(&logged[0].session), 4711u);
    EXPECT_EQ(logged[0].text, "Insufficient disk space remaining to decompress index file");
    machine.reset();
    umount2(small.c_str(), MNT_DETACH);
}

class BackupIndexFull : public hvtest::CoreTest {
protected:
    BackupIndexFull() { checkBlocks_ = false; }
    hvtest::TempHome home;
};

TEST_F(BackupIndexFull, ACreateOnAFullFileSystemFailsAndLeavesNoFile) {
    const std::string full = home.file("full");
    ASSERT_TRUE(privateTmpfs(full, "64k")) << "no private mount namespace here: " << strerror(errno);
    // Fill it.
    FILE* filler = fopen((full + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'f');
    while (fwrite(block.data(), 1, block.size(), filler) == block.size() && fflush(filler) == 0) {
    }
    fclose(filler);
    const std::string file = full + "/index.idx";
    BackupIndexO* index = reinterpret_cast<BackupIndexO*>(1);
    EXPECT_EQ(BackupIndexCreate(&index, file.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(access(file.c_str(), F_OK), -1) << "no file left";
    // With room again it works.
    unlink((full + "/filler").c_str());
    EXPECT_EQ(BackupIndexCreate(&index, file.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(BackupIndexRelease(&index), 1);
    umount2(full.c_str(), MNT_DETACH);
}

TEST_F(BackupIndexFull, AnIndexOfFourGibibytesIsNotCompressed) {
    const std::string file = home.file("huge.idx");
    ASSERT_TRUE(idxtest::WriteIndex(file, {{1, "a", 2}}));
    std::string start = hvtest::ReadFile(file);
    ASSERT_EQ(truncate(file.c_str(), int64_t(4) << 30), 0); /* sparse */
    EXPECT_EQ(BackupIndexCompress(file.c_str()), 0);
    EXPECT_EQ(BackupIndexIsCompressed(file.c_str(), 0), 0);
    EXPECT_EQ(access((file + ".new").c_str(), F_OK), -1);
    unlink(file.c_str());
}

} // namespace
