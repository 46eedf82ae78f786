/*
 * streamtest - the fixture of tests that run our data plug-in's script under the stand-in job
 * manager and the file-backed stand-in drive, and read what the plug-in and the stand-ins noted.
 */
#ifndef HV_PLUGIN_TESTS_STREAMTEST_H
#define HV_PLUGIN_TESTS_STREAMTEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/datachannel.h"
#include "fakedevmgr.h"
#include "fakejobmgr.h"
#include "logread.h"
#include "plgtest.h"

namespace streamtest {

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

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           "[Data Plugin]\nunix=" + hvtest::BuiltProgram("hvdataplugin") + "\n\n";
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine_->home.path());
        media_ = home().file("media");
        mkdir(media_.c_str(), 0700);
        mkdir(home().file("dataplugin").c_str(), 0700);
        devNotes_ = home().file("devmgr.log");
        jobNotes_ = home().file("jobmgr.log");
        records_ = home().path(); /* its log daemon keeps the records in the home's pages */
        ASSERT_TRUE(machine_->IpcReady());
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(records_); }));
    }

    const hvtest::TempHome& home() const { return machine_->home; }

    hvtest::FakeDevMgrScript drive(int32_t type, int32_t blockSize, int64_t mediaSize) const {
        hvtest::FakeDevMgrScript dev;
        dev.notes = devNotes_;
        dev.channelType = type;
        dev.blockSize = blockSize;
        dev.mediaDir = media_;
        dev.mediaSize = mediaSize;
        dev.seconds = 600;
        return dev;
    }

    /* run - the data plug-in's script under the stand-ins; the devmgr child's pid goes to
     * devPid while it runs, so that a case can stop it */
    void run(const hvtest::FakeDevMgrScript& dev, const std::vector<std::string>& script,
             hvtest::FakeJobMgrScript job = {}, const std::function<void(int)>& during = nullptr) {
        std::string text;
        for (const std::string& line : script)
            text += line + "\n";
        hvtest::WriteFile(home().file("dataplugin/script"), text);
        int devChild = hvtest::StartChild([dev] { return hvtest::RunFakeDevMgr(dev); });
        int devMgrId = -1;
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return (devMgrId = hvtest::NotedNumber(devNotes_, "devmgr ")) > 0; }));
        job.service = "Data Plugin";
        job.notes = jobNotes_;
        job.devMgrId = devMgrId;
        job.mediaDir = media_;
        job.seconds = 600;
        int jobChild = hvtest::StartChild([job] { return hvtest::RunFakeJobMgr(job); });
        if (during)
            during(devChild);
        EXPECT_EQ(hvtest::WaitExit(jobChild, std::chrono::seconds(900)), 0) << plgtest::HomeTraces(home());
        hvtest::WaitExit(devChild, std::chrono::seconds(120));
    }

    std::vector<std::string> plugin(const std::string& prefix) const {
        return hvtest::LinesStartingWith(home().file("dataplugin/notes"), prefix);
    }
    std::vector<std::string> devNoted(const std::string& prefix) const {
        return hvtest::LinesStartingWith(devNotes_, prefix);
    }
    std::vector<std::string> jobNoted(const std::string& prefix) const {
        return hvtest::LinesStartingWith(jobNotes_, prefix);
    }
    bool traced(const std::string& text) const { return plgtest::HomeTraced(home(), text); }
    void TearDown() override {
        if (HasFailure() && getenv("HV_STREAM_TRACES") != nullptr)
            hvtest::WriteFile(getenv("HV_STREAM_TRACES"), plgtest::HomeTraces(home()) + "\n--- devmgr\n" +
                                                              hvtest::ReadFile(devNotes_) + "\n--- jobmgr\n" +
                                                              hvtest::ReadFile(jobNotes_));
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string media_, devNotes_, jobNotes_, records_;
};

} // namespace streamtest

#endif
