/*
 * scsitest - running a library test again under the generic-driver stand-in.
 *
 * A test that needs devices starts sgsim in its own process and then runs itself again, as a
 * child under the shim (the library's system calls must go through the preload, so the
 * process that makes them must start with it); InShimChild() tells the two apart. The child
 * gets HVHOME and HV_SCSI_CASE (a word the parent passes) in its environment.
 * ScsiTest is the fixture of both halves: core context, trace recorded at library level.
 */
#ifndef HV_SCSI_TESTS_SCSITEST_H
#define HV_SCSI_TESTS_SCSITEST_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "coretest.h"
#include "hvtest.h"
#include "sgsimrun.h"

namespace scsitest {

inline bool InShimChild() {
    return getenv("HV_SCSI_CHILD") != nullptr && getenv("HV_SGSIM_SOCKET") != nullptr;
}

inline std::string Case() {
    const char* c = getenv("HV_SCSI_CASE");
    return c != nullptr ? c : "";
}

/* RunSelf - this very test again, under the shim of sim; status and output */
inline hvtest::RunResult RunSelf(const hvsg::SgSim& sim, const std::string& home,
                                 const std::string& word = "",
                                 const std::map<std::string, std::string>& extra = {}) {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return {};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    auto env = sim.env();
    env["HVHOME"] = home;
    env["HV_SCSI_CHILD"] = "1";
    env["HV_SCSI_CASE"] = word;
    for (const auto& [key, value] : extra)
        env[key] = key == "ASAN_OPTIONS" ? env[key] + ":" + value : value;
    return hvtest::RunProgram(self, {"--gtest_filter=" + filter}, env);
}

/* Passed - the child's run ended with its one test passed */
inline bool Passed(const hvtest::RunResult& r) {
    return r.status == 0 && r.out.find("[  PASSED  ] 1 test") != std::string::npos;
}

/* TapeImage - sgsim's tape image: per file, its block lengths */
inline void TapeImage(const std::string& path, const std::vector<std::vector<uint32_t>>& files) {
    std::string img = "HVSGTAPE";
    auto word = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            img += char((v >> (8 * i)) & 0xFF);
    };
    for (const auto& blocks : files) {
        for (uint32_t len : blocks) {
            word(len);
            img.append(len, 'x');
        }
        word(0xFFFFFFFFu);
    }
    hvtest::WriteFile(path, img);
}

/* Count - trace lines equal to text */
inline int Count(const std::string& text) {
    int n = 0;
    for (const auto& line : hvtest::TracedLines())
        n += line == text;
    return n;
}

/* The home directory of both halves: the parent makes it, the child is given it (HVHOME). */
class Home {
public:
    Home() : temp_(InShimChild() ? nullptr : std::make_unique<hvtest::TempHome>()) {}
    std::string path() const { return temp_ ? temp_->path() : std::string(getenv("HVHOME")); }
    std::string file(const std::string& relative) const { return path() + "/" + relative; }
    void write(const std::string& relative, const std::string& content) const {
        if (temp_)
            temp_->write(relative, content);
    }

private:
    std::unique_ptr<hvtest::TempHome> temp_;
};

class ScsiTest : public hvtest::CoreTest {
protected:
    ScsiTest() {
        traceLevel_ = 3;
        checkBlocks_ = false; /* kind templates are made once, on first use */
    }
};

} // namespace scsitest

#endif
