/*
 * svdltest - the rig of the virtual disk library tests
 *
 * Loop         an image file bound to a free loop device with `losetup -f --show`; the
 *              destructor detaches it by the name it got.
 * Rig          the parent half: images (sparse, of the sizes asked for) on loop devices that
 *              sgsim carries as /dev/raw/raw1, raw2 ...; run() runs this very test again under
 *              the shim (scsitest::RunSelf), optionally through a command prefix such as
 *              `unshare -m`.
 * Walk(...)    svdlwalk.py, the struct walker that reads the layout independently; its output.
 * RawDevice(n) "/dev/raw/raw<n>".
 * FormatUnderShim(sim, home, raw, drives, media, bytes)  formats /dev/raw/raw<raw> as library
 *              "TSTLIB" with media prefix "TSTABCD" in a child of this test under the shim
 *              (the access layer's calls must be preloaded): the test binary runs again with
 *              the filter "SvdlFormatHelper.*", whose one test calls FormatFromEnvironment.
 */
#ifndef HV_DEVMGR_TESTS_SVDLTEST_H
#define HV_DEVMGR_TESTS_SVDLTEST_H

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../library/scsi/tests/scsitest.h"
#include "hvtest.h"
#include "sgsimrun.h"
#include "svdlaccess.h"

namespace svdltest {

inline std::string RawDevice(int n) {
    return "/dev/raw/raw" + std::to_string(n);
}

/* A tool of the machine, by its full path (RunProgram does not search PATH). */
inline std::string Tool(const std::string& name) {
    std::string path = hvsg::FindProgram(name);
    return path.empty() ? name : path;
}

inline std::string SourceDir() {
    return std::string(HV_SOURCE_DIR) + "/base/devicemanager/svdl/tests";
}

class Loop {
public:
    Loop(const std::string& image, long long bytes) {
        int fd = open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
            if (fd >= 0)
                close(fd);
            return;
        }
        close(fd);
        /* Tests side by side may be given the same free device, and all but one are then
         * refused it: such a one asks again for the next free one. */
        for (int attempt = 0; attempt < 8 && device_.empty(); attempt++) {
            hvtest::RunResult r = hvtest::RunProgram(Tool("losetup"), {"-f", "--show", image});
            if (r.status == 0 && r.out.size() > 1)
                device_ = r.out.substr(0, r.out.find('\n'));
            else
                error_ = "losetup -f --show " + image + ": " + std::to_string(r.status) + " " + r.out + r.err;
        }
    }
    ~Loop() {
        if (!device_.empty())
            hvtest::RunProgram(Tool("losetup"), {"-d", device_});
    }
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;
    const std::string& device() const { return device_; }
    /* error - why there is no device */
    const std::string& error() const { return error_; }

private:
    std::string device_, error_;
};

inline hvtest::RunResult Walk(const std::string& device, const std::vector<std::string>& args) {
    std::vector<std::string> all = {SourceDir() + "/svdlwalk.py", device};
    all.insert(all.end(), args.begin(), args.end());
    return hvtest::RunProgram(Tool("python3"), all);
}

class Rig {
public:
    /* One disk per size, disk i as /dev/raw/raw<i+1>. */
    explicit Rig(const std::vector<long long>& sizes) {
        std::string table;
        for (size_t i = 0; i < sizes.size(); ++i) {
            loops_.push_back(
                std::make_unique<Loop>(home_.file("disk" + std::to_string(i) + ".img"), sizes[i]));
            if (loops_.back()->device().empty())
                return;
            table += "disk svdl" + std::to_string(i) + " sg=" + std::to_string(i) +
                     " raw=" + std::to_string(i + 1) + " btl=0:0:" + std::to_string(i + 1) +
                     ":0 serial=SVDL000" + std::to_string(i) +
                     " vendor=HVSIM product=RAWDISK device=" + loops_.back()->device() + "\n";
        }
        sim_ = std::make_unique<hvsg::SgSim>(home_.path(), table);
    }
    bool ok() const { return sim_ != nullptr && sim_->ok(); }
    const std::string& loop(size_t i) const { return loops_[i]->device(); }
    const hvsg::SgSim& sim() const { return *sim_; }
    std::string home() const { return home_.path(); }
    /* The child half; Passed() tells whether its one test passed. */
    hvtest::RunResult run(const std::string& word = "") const {
        return scsitest::RunSelf(*sim_, home_.path(), word);
    }

private:
    hvtest::TempHome home_;
    std::vector<std::unique_ptr<Loop>> loops_;
    std::unique_ptr<hvsg::SgSim> sim_;
};

class SvdlFormatHelper : public scsitest::ScsiTest {};

inline void FormatFromEnvironment() {
    const char* asked = getenv("HVSVDL_FORMAT");
    if (asked == nullptr)
        GTEST_SKIP();
    int raw = 0, drives = 0, media = 0;
    long long bytes = 0;
    ASSERT_EQ(sscanf(asked, "%d %d %d %lld", &raw, &drives, &media, &bytes), 4) << asked;
    RawLibHandleT* h = RawLibOpenDevice(RawDevice(raw).c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(RawLibFormat(h, 0, 0, 0, drives, media, bytes, "TSTLIB", "TSTABCD"), 1);
    RawLibCloseDevice(h);
}

inline hvtest::RunResult FormatUnderShim(const hvsg::SgSim& sim, const std::string& home, int raw, int drives,
                                         int media, long long bytes) {
    std::string self(4096, '\0');
    self.resize(size_t(readlink("/proc/self/exe", self.data(), self.size() - 1)));
    auto env = sim.env();
    env["HVSVDL_FORMAT"] = std::to_string(raw) + " " + std::to_string(drives) + " " + std::to_string(media) +
                           " " + std::to_string(bytes);
    env["HVHOME"] = home;
    return hvtest::RunProgram(self, {"--gtest_filter=SvdlFormatHelper.*"}, env);
}

} // namespace svdltest

#endif
