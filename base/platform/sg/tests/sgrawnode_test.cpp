// sgsim's raw nodes over a loop device the test attached (`losetup -f --show`): sg_inq and
// sg_readcap, under the shim, get INQUIRY and READ CAPACITY answered through /dev/raw/raw1;
// blockdev --flushbufs and python's os.fsync on the node succeed; data written through the node
// is on the loop device; and /dev/rawctl's RAW_GETBIND names the loop device's numbers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "hvtest.h"
#include "sgsimrun.h"

namespace {

using hvsg::FindProgram;
using hvsg::SgSim;

// The loop device is looked at from two sides: under the shim through the raw node, then directly
// through its own path once the simulator is gone, so agreement between the two shows that the
// node carried real data.
TEST(SgRawNode, CarriesCommandsFlushesAndDataToTheLoopDevice) {
    for (const char* tool : {"sg_inq", "sg_readcap", "blockdev", "losetup", "python3"})
        if (FindProgram(tool).empty())
            FAIL() << tool << " is not installed (scripts/setup.sh installs it)";
    hvtest::TempHome home;
    const std::string image = home.file("raw.img");
    hvtest::WriteFile(image, "");
    // 8 << 20 is 8388608 bytes, or 16384 sectors of 512, which is why sg_readcap must later name
    // 16383 as the last LBA.
    ASSERT_EQ(truncate(image.c_str(), 8 << 20), 0);
    hvtest::RunResult attached = hvtest::RunProgram(FindProgram("losetup"), {"-f", "--show", image});
    ASSERT_EQ(attached.status, 0) << attached.err;
    // losetup prints the device path and a newline; the path is cut at the newline because it goes
    // into stat, open and the table as it stands.
    const std::string loop = attached.out.substr(0, attached.out.find('\n'));
    // Detaches on every way out, including an ASSERT that returns early. It is declared after home
    // and so destroyed before it, which means the loop device is let go while the image's
    // directory object still exists.
    struct Detach {
        std::string device;
        ~Detach() { hvtest::RunProgram(FindProgram("losetup"), {"-d", device}); }
    } detach{loop};
    struct stat st {};
    ASSERT_EQ(stat(loop.c_str(), &st), 0);
    {
        SgSim sim(home.path(), "disk r0 sg=0 raw=1 btl=0:0:2:0 serial=RAW00001 vendor=HVSIM product=RAWDISK "
                               "device=" +
                                   loop + "\n");
        ASSERT_TRUE(sim.ok()) << sim.error();
        hvtest::RunResult inq = sim.run("sg_inq", {"/dev/raw/raw1"});
        EXPECT_EQ(inq.status, 0) << inq.err;
        EXPECT_NE(inq.out.find("HVSIM"), std::string::npos) << inq.out;
        hvtest::RunResult cap = sim.run("sg_readcap", {"/dev/raw/raw1"});
        EXPECT_EQ(cap.status, 0) << cap.err;
        EXPECT_NE(cap.out.find("Last LBA=16383"), std::string::npos) << cap.out;
        EXPECT_NE(cap.out.find("Logical block length=512"), std::string::npos) << cap.out;
        hvtest::RunResult flush = sim.run("blockdev", {"--flushbufs", "/dev/raw/raw1"});
        EXPECT_EQ(flush.status, 0) << flush.err;
        // Offset 4096 and length 512 are whole sectors, as raw I/O requires. In native layout
        // 'iQQ' puts the int at 0, four bytes of padding, then the 64-bit major and minor at 8 and
        // 16, the shape of the kernel's raw_config_request. A bytearray is passed because the
        // ioctl writes its answer into it.
        const std::string script = "import fcntl, os, struct, sys\n"
                                   "fd = os.open('/dev/raw/raw1', os.O_RDWR)\n"
                                   "os.lseek(fd, 4096, 0)\n"
                                   "os.write(fd, b'R' * 512)\n"
                                   "os.fsync(fd)\n"
                                   "st = os.stat('/dev/raw/raw1')\n"
                                   "ctl = os.open('/dev/rawctl', os.O_RDWR)\n"
                                   "q = bytearray(struct.pack('iQQ', os.minor(st.st_rdev), 0, 0))\n"
                                   "fcntl.ioctl(ctl, 0xac01, q)\n"
                                   "_, ma, mi = struct.unpack('iQQ', q)\n"
                                   "print(os.major(st.st_rdev), ma, mi)\n";
        hvtest::RunResult py = sim.run("python3", {"-c", script});
        ASSERT_EQ(py.status, 0) << py.err;
        // 162 is the raw driver's major; the other two numbers come from the stat of the loop
        // device taken before the simulator started.
        EXPECT_EQ(py.out, "162 " + std::to_string(major(st.st_rdev)) + " " +
                              std::to_string(minor(st.st_rdev)) + "\n");
    }
    /* What went through the node is on the loop device. */
    int fd = open(loop.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string got(512, '\0');
    EXPECT_EQ(pread(fd, got.data(), got.size(), 4096), 512);
    close(fd);
    EXPECT_EQ(got, std::string(512, 'R'));
}

} // namespace
