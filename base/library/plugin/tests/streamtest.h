/*
 * streamtest - the fixture of tests that run our data plug-in's script on a whole server: the
 * real job manager (given each job by a probe in the scheduler's place), the real media
 * manager with a disk-file library of three blank media, and the real device and changer
 * managers that it starts. What the plug-in wrote comes back through the media catalogue.
 *
 *      run(script, during)      one backup job of our data plug-in running the script (during
 *                               runs meanwhile); the job is expected to reach its final report
 *      restore(script, backup)  one restore job of the plug-in running the script, whose
 *                               selection is the stored backup of that id
 *      plugin(prefix)           the plug-in's notes that start with prefix
 *      traced(text)             whether any program of the home traced the text
 *      media()                  the medium files of the library, wherever they are, by name
 *      segmentFile(n)           the n-th data segment on the media, cut into a file
 *
 * The drive keeps segments as they come (no block compression), so that a test can cut them
 * from the medium where the python walker of the disk format finds them. Each medium holds
 * 256 MiB (sparse); the disk-file drive warns of the end of media about
 * 25 MiB before it (half its default reserve), so a piece of media takes about 230 MiB.
 */
#ifndef HV_PLUGIN_TESTS_STREAMTEST_H
#define HV_PLUGIN_TESTS_STREAMTEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/datachannel.h"
#include "core/memory.h"
#include "core/path.h"
#include "core/strbase.h"
#include "../../../devicemanager/drivers/tests/diskwalk.h"
#include "database.h"
#include "devmgrclient.h"
#include "devtree.h"
#include "disklibraryseed.h"
#include "logread.h"
#include "medmgr.h"
#include "plgtest.h"

namespace streamtest {

constexpr int kMediumMegabytes = 256;

/* A file of random bytes made from a seed. */
inline void randomFile(const std::string& path, int64_t size, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> chunk(8192);
    for (int64_t done = 0; done < size;) {
        for (uint64_t& w : chunk)
            w = random();
        int64_t n = std::min<int64_t>(size - done, int64_t(chunk.size() * 8));
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n));
        done += n;
    }
}

inline bool sameFiles(const std::string& a, const std::string& b) {
    return hvtest::RunProgram("/usr/bin/cmp", {a, b}).status == 0;
}

/* The machine of a server whose media manager, device and changer managers are the real ones,
 * with the disk-file library of blank media under HOME/drive. */
inline hvtest::MachineOptions ServerOptions() {
    hvtest::MachineOptions o;
    o.configureExtra = "[Details]\nServer=TRUE\n";
    o.programs = hvtest::LogDaemonPrograms() +
                 hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                 hvtest::ProgramStanza("Media Manager", hvtest::BuiltProgram("hvmedmgr")) +
                 hvtest::ProgramStanza("Device Manager", hvtest::BuiltProgram("hvdevmgr")) +
                 hvtest::ProgramStanza("Changer Manager", hvtest::BuiltProgram("hvchgmgr")) +
                 hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
    o.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Media Manager", 3, true);
    return o;
}

/* SeedLibrary - in a child, with the machine down: the device tree of HOME's media database
 * gets the disk-file library at dir and its drive dir/drives/1, whose options warn of the end
 * of media warnKiB KiB before it (0: the drive's own default); 0 when it was written */
inline int SeedLibrary(const std::string& home, const std::string& dir, int64_t warnKiB) {
    return hvtest::WaitExit(
        hvtest::StartChild([=] {
            setenv("HVHOME", home.c_str(), 1);
            if (!ContextInitialize() || PathInitialize() != 1 || MedMgrRegisterKinds() != 1 ||
                MedDatabaseInitialize() != 1)
                return 20;
            MedDevTreeLoadSystemState();
            /* segments as they come, so that a test can cut them from the medium */
            const std::string warn = std::to_string(warnKiB);
            std::vector<std::array<const char*, 3>> options = {{"Disk", "Compress Data", "FALSE"}};
            if (warnKiB > 0)
                options.push_back({"Device", "End of Media Warning", warn.c_str()});
            hvtest::AddDiskLibrary(dir, "Disk Library", options);
            int status = MedDevTreeSaveSystemState() == 1 ? 0 : 21;
            MedDevTreeRelease();
            MedDatabaseRelease();
            return status;
        }),
        std::chrono::seconds(60));
}

/* PrepareServer - before the start: the plug-in's directory, quick drive release and retry,
 * the library's device tree (with the drive's early warning) and its blank media; false when
 * that failed */
inline bool PrepareServer(const hvtest::TempHome& home, int64_t warnKiB = 0,
                          const std::string& labelFormat = "CPIO", int mediumMegabytes = kMediumMegabytes) {
    hvtest::PrepareLogDaemonHome(home.path());
    mkdir(home.file("dataplugin").c_str(), 0700);
    home.write("config/mediamgr.cfg",
               "[Drives]\nSession Release Timeout=2\n\n[Defaults]\nDrive Retry Interval=2\n"
               "Label Format=" +
                   labelFormat + "\n");
    if (SeedLibrary(home.path(), home.file("drive"), warnKiB) != 0)
        return false;
    /* the library's directories and media; the device tree stays as seeded */
    hvtest::RunResult made = hvtest::RunProgram(
        hvtest::BuiltProgram("hvbackupdriver"),
        {"library", home.file("drive"), "3", std::to_string(mediumMegabytes)}, {{"HVHOME", home.path()}});
    return made.status == 0 && made.out.find("Keeping the device tree") != std::string::npos;
}

/* A data segment as the walker of the disk format found it on a medium: where its bytes start,
 * how many there are and the medium's block size. */
struct Segment {
    std::string medium;
    int64_t data = 0, length = 0;
    int32_t blockSize = 0;
};

/* The data segments of the media in medium order (the label's segment left out); media the
 * walker cannot read (blank ones) hold none. */
inline std::vector<Segment> SegmentsOnMedia(const std::vector<std::string>& media) {
    std::vector<Segment> out;
    static const std::regex label("label B=([0-9]+) .*");
    static const std::regex segment("segment ([0-9]+) slot=([0-9]+) length=([0-9]+) .*");
    for (const std::string& m : media) {
        int32_t block = 0;
        for (const std::string& line : disktest::Walk(m)) {
            std::smatch got;
            if (std::regex_match(line, got, label))
                block = std::stoi(got[1]);
            else if (std::regex_match(line, got, segment) && std::stoi(got[1]) > 0)
                out.push_back({m, std::stoll(got[2]) + block, std::stoll(got[3]), block});
        }
    }
    return out;
}

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>(options());
        ASSERT_TRUE(PrepareServer(home(), earlyWarningKiB(), labelFormat()));
        notes_ = home().file("probe.log");
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home().path()); }));
    }
    void TearDown() override {
        if (HasFailure() && getenv("HV_STREAM_TRACES") != nullptr)
            hvtest::WriteFile(getenv("HV_STREAM_TRACES"), plgtest::HomeTraces(home()));
        if (machine_ != nullptr)
            machine_->Shutdown();
    }

    /* The machine's options; a case may add to them (configure.cfg, programs). */
    virtual hvtest::MachineOptions options() const { return ServerOptions(); }
    /* How far before the end of each medium the drive warns, in KiB; 0: its own default. */
    virtual int64_t earlyWarningKiB() const { return 0; }
    /* The format the media manager labels blank media in: "CPIO" (1) or "MTF" (2). */
    virtual std::string labelFormat() const { return "CPIO"; }

    const hvtest::TempHome& home() const { return machine_->home; }

    /* run - the script as one backup job of the data plug-in (its notes cleared first);
     * during runs in this process while the job does */
    void run(const std::vector<std::string>& script, const std::function<void()>& during = nullptr) {
        runJob(script, "1 1 Streams", {}, during);
    }
    /* restore - the script as one restore job of the data plug-in whose selection is the
     * stored backup of the id, as the restore screen gives it */
    void restore(const std::vector<std::string>& script, const std::string& backupId) {
        runJob(script, "2 2 Streams",
               [backupId](JobRecordO* r) { hvtest::AddProbeBackupNode(r, backupId.c_str(), nullptr); });
    }
    void runJob(const std::vector<std::string>& script, const std::string& kinds,
                const std::function<void(JobRecordO*)>& shape,
                const std::function<void()>& during = nullptr) {
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        hvtest::WriteFile(home().file("dataplugin/script"), text);
        hvtest::WriteFile(home().file("dataplugin/notes"), "");
        int probe = plgtest::StartJobOn(home().path(), "Data Plugin", ++job_, kinds, notes_, "", shape);
        if (during)
            during();
        EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(900)), 0) << plgtest::HomeTraces(home());
    }

    std::vector<std::string> plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(home().file("dataplugin/notes"), prefix);
    }
    bool traced(const std::string& text) const { return plgtest::HomeTraced(home(), text); }
    bool logged(int32_t id) const {
        for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home().path()))
            if (r.logId == id)
                return true;
        return false;
    }
    std::string traces(const std::string& program) const {
        return hvtest::TraceTextIn(home().path(), program);
    }
    /* segmentFile - the bytes of the n-th data segment on the media (from 1) cut into a file of
     * the home; its path, or "" when there is none */
    std::string segmentFile(int n) const {
        std::vector<Segment> all = SegmentsOnMedia(media());
        if (n < 1 || size_t(n) > all.size())
            return "";
        const Segment& s = all[size_t(n - 1)];
        const std::string path = home().file("segment-" + std::to_string(n));
        hvtest::WriteFile(path, hvtest::ReadFile(s.medium).substr(size_t(s.data), size_t(s.length)));
        return path;
    }
    std::vector<std::string> media() const {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home().file("drive"), error))
            if (e.is_regular_file() && e.path().filename().string().rfind("VOL", 0) == 0)
                found.push_back(e.path().string());
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            return std::filesystem::path(a).filename() < std::filesystem::path(b).filename();
        });
        return found;
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string notes_;
    int32_t job_ = 0;
};

} // namespace streamtest

#endif
